// The attributes of one XML element: a sequence in one block of memory. Blocks
// of parsed elements are carved out of chunks shared by a whole parse, so that
// a large document does not cost one heap allocation per element; a chunk is
// given back once the last block in it is.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "common/xml_attribute.h"

namespace lanprobe {

/// Hands out attribute blocks from chunks that grow with the parse. Each block
/// holds its chunk; the arena holds the chunk it carves from until it ends.
/// Not shared between threads: one arena serves one parse (or one reader's).
class XmlArena {
 public:
  struct Chunk;

  XmlArena() = default;
  ~XmlArena();
  XmlArena(const XmlArena&) = delete;
  XmlArena& operator=(const XmlArena&) = delete;

  /// `bytes` (a multiple of 8): the first few blocks from the heap (`chunk` null),
  /// the others from the current chunk, which each of them holds.
  void* Allocate(size_t bytes, Chunk*& chunk);
  /// Gives back a block's hold on its chunk; the last hold frees it.
  static void Release(Chunk* chunk) noexcept;

  /// While one lives on a thread, the holds that thread gives back are summed
  /// per run of blocks from one chunk and taken off the chunk in one step when
  /// the run ends: a tree's blocks lie in runs, and one atomic step per block
  /// was most of the cost of freeing a large tree. Batches nest; the outermost
  /// settles what is left.
  class ReleaseBatch {
   public:
    ReleaseBatch() noexcept;
    ~ReleaseBatch();
    ReleaseBatch(const ReleaseBatch&) = delete;
    ReleaseBatch& operator=(const ReleaseBatch&) = delete;
  };

 private:
  /// Leaves the current chunk to the blocks carved from it.
  void Settle() noexcept;

  Chunk* current_ = nullptr;
  size_t carved_ = 0;  // blocks carved from the current chunk
  size_t heapBlocks_ = 0;
  char* next_ = nullptr;
  char* end_ = nullptr;
  size_t nextChunkBytes_ = 0;
};

class XmlAttributeList {
 public:
  XmlAttributeList() = default;
  /// A copy lives in a block of its own, sized to fit.
  XmlAttributeList(const XmlAttributeList& other);
  XmlAttributeList& operator=(const XmlAttributeList& other);
  XmlAttributeList(XmlAttributeList&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  XmlAttributeList& operator=(XmlAttributeList&& other) noexcept;
  // Leaves the list as it is: stores into memory about to be freed would only
  // cost writing it back.
  ~XmlAttributeList() {
    if (data_ != nullptr) Destroy(data_, size_);
  }

  XmlAttribute* begin() { return data_; }
  XmlAttribute* end() { return data_ + size_; }
  const XmlAttribute* begin() const { return data_; }
  const XmlAttribute* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  XmlAttribute& operator[](size_t position) { return data_[position]; }
  const XmlAttribute& operator[](size_t position) const { return data_[position]; }
  operator std::span<const XmlAttribute>() const { return {data_, size_}; }

  /// Room for `count` attributes in all; from `arena` when one is given.
  void reserve(size_t count, XmlArena* arena = nullptr);
  /// Appends an attribute; the others move when the block is full.
  XmlAttribute& emplace_back(std::string_view name, std::string_view value);
  XmlAttribute& emplace_back();
  void erase(size_t position);
  template <class Predicate>
  void erase_if(Predicate predicate);
  void clear();

 private:
  /// Each block starts with its capacity and where its chunk starts, as bytes
  /// back from the block (0: a heap block of its own). Chunks are far smaller
  /// than 4 GiB; keeping the capacity here keeps the list itself small.
  struct Header {
    uint32_t capacity;
    uint32_t chunkOffset;
  };
  static_assert(sizeof(Header) % alignof(XmlAttribute) == 0);

  size_t Capacity() const {
    return data_ == nullptr ? 0 : (reinterpret_cast<const Header*>(data_) - 1)->capacity;
  }
  /// A block for `capacity` attributes; raises std::bad_alloc.
  static XmlAttribute* NewBlock(size_t capacity, XmlArena* arena);
  static void FreeBlock(XmlAttribute* data) noexcept;
  /// Ends the `size` attributes of the block at `data` and frees the block.
  static void Destroy(XmlAttribute* data, size_t size) noexcept;
  void Free() noexcept;
  /// Moves the attributes into `fresh`, a larger block, and frees the old one.
  void MoveInto(XmlAttribute* fresh) noexcept;
  XmlAttribute& Add(std::string name, std::string value);

  XmlAttribute* data_ = nullptr;
  // The owner may keep a field of 4 bytes in the padding after the size.
  uint32_t size_ = 0;
};

template <class Predicate>
void XmlAttributeList::erase_if(Predicate predicate) {
  size_t kept = 0;
  for (size_t i = 0; i < size_; ++i) {
    if (predicate(data_[i])) continue;
    if (kept != i) data_[kept] = std::move(data_[i]);
    ++kept;
  }
  while (size_ > kept) data_[--size_].~XmlAttribute();
}

}  // namespace lanprobe
