// Binary object streams: little-endian numbers, length-prefixed texts and
// object pointers tagged so that a shared object is written and restored once.
#pragma once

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

/// The common face of both directions: one `Serialize` body serves writing and reading,
/// since every `Transfer` writes its argument when writing and fills it when reading.
class ptstream {
 public:
  virtual ~ptstream() = default;
  virtual bool IsWriting() const = 0;

  virtual void Transfer(bool& flag) = 0;           ///< 1 byte, 0 or 1
  virtual void Transfer(uint32_t& number) = 0;     ///< 4 bytes
  virtual void Transfer(int32_t& number) = 0;      ///< 4 bytes
  virtual void Transfer(uint64_t& number) = 0;     ///< 8 bytes
  virtual void Transfer(std::string& text) = 0;    ///< 4-byte length, then the bytes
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

 protected:
  /// Writing: the pointer as tagged. Reading: answers the object read; with
  /// `owning` the caller takes it over (only a new object, tag 3, can be taken
  /// over, and only once), otherwise it stays the stream's.
  virtual Persistent* TransferPointer(const Persistent* object, bool owning) = 0;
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
  void Transfer(uint32_t& number) override;
  void Transfer(int32_t& number) override;
  void Transfer(uint64_t& number) override;
  void Transfer(std::string& text) override;
  void TransferCount(uint64_t& count, uint64_t minElementSize = 1) override;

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
  void Transfer(uint32_t& number) override;
  void Transfer(int32_t& number) override;
  void Transfer(uint64_t& number) override;
  void Transfer(std::string& text) override;
  void TransferCount(uint64_t& count, uint64_t minElementSize = 1) override;

  /// Reads one tagged pointer and hands the object (or null) to the caller.
  std::unique_ptr<Persistent> ReadObject();
  /// True when every byte of the stream has been consumed.
  bool AtEnd() const;

 protected:
  Persistent* TransferPointer(const Persistent* object, bool owning) override;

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
  std::unique_ptr<Persistent> read(TransferPointer(nullptr, true));
  if (read == nullptr) {
    object.reset();
    return;
  }
  if (dynamic_cast<T*>(read.get()) == nullptr) RaiseWrongClass(read.get());
  object.reset(static_cast<T*>(read.release()));
}

template <class T>
void ptstream::TransferLink(T*& link) {
  if (IsWriting()) {
    TransferPointer(link, false);
    return;
  }
  link = dynamic_cast<T*>(TransferPointer(nullptr, false));
}

template <class T>
void ptstream::TransferValue(T& object) {
  if (IsWriting()) {
    TransferPointer(&object, true);
    return;
  }
  // The stream keeps the object it read, so that links to it stay valid while
  // the stream lives; the value moves out of it.
  Persistent* read = TransferPointer(nullptr, false);
  if (read == nullptr) throw StreamError("Null object where a value was expected.");
  T* typed = dynamic_cast<T*>(read);
  if (typed == nullptr) RaiseWrongClass(read);
  object = std::move(*typed);
}

template <class T>
void ptstream::TransferValues(std::vector<T>& objects) {
  uint64_t count = objects.size();
  TransferCount(count);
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
