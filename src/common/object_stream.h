// Binary object streams: little-endian numbers, length-prefixed texts and
// object pointers tagged so that a shared object is written and restored once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/persistent.h"

namespace lanprobe {

/// Raised by a reading stream for data it cannot restore.
class StreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Nesting of objects inside objects that either direction accepts; writing
/// refuses it too, so that every stream written can be read back.
inline constexpr size_t kMaxObjectNesting = 256;

/// The common face of both directions: one `Serialize` body serves writing and reading,
/// since every `Transfer` writes its argument when writing and fills it when reading.
class ptstream {
 public:
  virtual ~ptstream() = default;
  virtual bool IsWriting() const = 0;

  virtual void Transfer(bool& flag) = 0;         ///< 1 byte, 0 or 1
  virtual void Transfer(uint16_t& number) = 0;   ///< 2 bytes
  virtual void Transfer(uint32_t& number) = 0;   ///< 4 bytes
  virtual void Transfer(int32_t& number) = 0;    ///< 4 bytes
  virtual void Transfer(uint64_t& number) = 0;   ///< 8 bytes
  virtual void Transfer(std::string& text) = 0;  ///< 4-byte length, then the bytes
  /// A container size: 8 bytes. When reading, a count that the rest of the stream
  /// cannot hold (each element takes at least `minElementSize` bytes) raises.
  virtual void TransferCount(uint64_t& count, uint64_t minElementSize = 1) = 0;

  /// An owned object pointer. Reading creates the object through the persistence
  /// factory and hands ownership to `object`; an object of another class raises.
  template <class T>
  void TransferOwned(std::unique_ptr<T>& object);
  /// A non-owning link to an object owned elsewhere in the same stream (a parent,
  /// a back reference). Owners re-set such links after reading; the value read is
  /// valid only while the stream lives.
  template <class T>
  void TransferLink(T*& link);
  /// An object held by value, written as an object pointer of its class.
  template <class T>
  void TransferValue(T& object);
  /// A container of objects held by value.
  template <class T>
  void TransferValues(std::vector<T>& objects);
  /// A container of owned object pointers.
  template <class T>
  void TransferOwnedList(std::vector<std::unique_ptr<T>>& objects);

  /// The object whose `Serialize` transfers the one whose `Serialize` runs now
  /// (its holder), or nullptr at the outermost level. Lets a link to the holder be
  /// written, or checked when read.
  virtual const Persistent* Enclosing() const { return nullptr; }

 protected:
  /// Writing: `object` (of a value position too) as a tagged pointer. Reading: the
  /// object read; with `owning` it is reserved for the caller (only a new object,
  /// tag 3, can be, and only once), who takes it over through `Relinquish` once its
  /// class is checked; otherwise it stays the stream's (a link).
  virtual Persistent* TransferPointer(const Persistent* object, bool owning) = 0;
  /// Reading: the object of a value position, which the caller moves from. It stays
  /// the stream's; it must not be null, still being read, or taken already.
  virtual Persistent* ReadValuePointer() { return TransferPointer(nullptr, false); }
  /// Reading: the stream gives up an object that an owning `TransferPointer`
  /// answered; the caller deletes it from now on.
  virtual void Relinquish(Persistent* object) { static_cast<void>(object); }
  /// Raises the error for an object of an unexpected class (does not delete it).
  [[noreturn]] static void RaiseWrongClass(const Persistent* object);
};

/// Writes objects to a byte stream (a file opened in binary mode).
class optstream : public ptstream {
 public:
  explicit optstream(std::ostream& out);
  ~optstream() override;
  optstream(const optstream&) = delete;
  optstream& operator=(const optstream&) = delete;

  bool IsWriting() const override { return true; }
  void Transfer(bool& flag) override;
  void Transfer(uint16_t& number) override;
  void Transfer(uint32_t& number) override;
  void Transfer(int32_t& number) override;
  void Transfer(uint64_t& number) override;
  void Transfer(std::string& text) override;
  void TransferCount(uint64_t& count, uint64_t minElementSize = 1) override;

  const Persistent* Enclosing() const override;

  /// Writes `object` (null allowed) as a tagged pointer.
  void WriteObject(const Persistent* object);

 protected:
  Persistent* TransferPointer(const Persistent* object, bool owning) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Reads objects back from a byte stream. Never allocates more than the rest of
/// the stream could hold; any inconsistency raises `StreamError`.
class iptstream : public ptstream {
 public:
  explicit iptstream(std::istream& in);
  ~iptstream() override;  // releases objects that no owner took over
  iptstream(const iptstream&) = delete;
  iptstream& operator=(const iptstream&) = delete;

  bool IsWriting() const override { return false; }
  void Transfer(bool& flag) override;
  void Transfer(uint16_t& number) override;
  void Transfer(uint32_t& number) override;
  void Transfer(int32_t& number) override;
  void Transfer(uint64_t& number) override;
  void Transfer(std::string& text) override;
  void TransferCount(uint64_t& count, uint64_t minElementSize = 1) override;

  const Persistent* Enclosing() const override;

  /// Reads one tagged pointer and hands the object (or null) to the caller; like
  /// every owning read it must be a new object.
  std::unique_ptr<Persistent> ReadObject();
  /// True when every byte of the stream has been consumed.
  bool AtEnd() const;
  /// Keeps an object that was read but that its owner refused alive for the stream's life, so
  /// that a link to it later in the stream never leads to a destroyed object.
  void KeepUntilEnd(std::unique_ptr<Persistent> object);

 protected:
  Persistent* TransferPointer(const Persistent* object, bool owning) override;
  Persistent* ReadValuePointer() override;
  void Relinquish(Persistent* object) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// --- template members ---

template <class T>
void ptstream::TransferOwned(std::unique_ptr<T>& object) {
  if (IsWriting()) {
    TransferPointer(object.get(), true);
    return;
  }
  Persistent* read = TransferPointer(nullptr, true);
  if (read == nullptr) {
    object.reset();
    return;
  }
  // The class is checked while the stream still owns the object, so that a
  // refused object is released exactly once, by the stream.
  T* typed = dynamic_cast<T*>(read);
  if (typed == nullptr) RaiseWrongClass(read);
  Relinquish(read);
  object.reset(typed);
}

template <class T>
void ptstream::TransferLink(T*& link) {
  if (IsWriting()) {
    TransferPointer(link, false);
    return;
  }
  Persistent* read = TransferPointer(nullptr, false);
  T* typed = dynamic_cast<T*>(read);
  if (read != nullptr && typed == nullptr) RaiseWrongClass(read);
  link = typed;
}

template <class T>
void ptstream::TransferValue(T& object) {
  if (IsWriting()) {
    TransferPointer(&object, true);
    return;
  }
  // The stream keeps the object it read, so that links to it stay valid while
  // the stream lives; the value moves out of it.
  Persistent* read = ReadValuePointer();
  if (read == nullptr) throw StreamError("Null object where a value was expected.");
  T* typed = dynamic_cast<T*>(read);
  if (typed == nullptr) RaiseWrongClass(read);
  object = std::move(*typed);
}

template <class T>
void ptstream::TransferValues(std::vector<T>& objects) {
  uint64_t count = objects.size();
  // A value is at least a tag and an index.
  TransferCount(count, 5);
  if (IsWriting()) {
    for (T& object : objects) TransferValue(object);
    return;
  }
  objects.clear();
  for (uint64_t i = 0; i < count; ++i) TransferValue(objects.emplace_back());
}

template <class T>
void ptstream::TransferOwnedList(std::vector<std::unique_ptr<T>>& objects) {
  uint64_t count = objects.size();
  TransferCount(count);
  if (IsWriting()) {
    for (auto& object : objects) TransferOwned(object);
    return;
  }
  objects.clear();
  for (uint64_t i = 0; i < count; ++i) TransferOwned(objects.emplace_back());
}

}  // namespace lanprobe
