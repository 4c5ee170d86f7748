// Attribute blocks: from the heap one by one, or carved out of a parse's chunks.
#include "common/xml_attribute_list.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "common/xml_storage.h"

namespace lanprobe {

struct XmlArena::Chunk {
  std::atomic<size_t> holds;
  size_t bytes;  // the whole chunk, this header included
};

namespace {

// The arena counts the blocks it carves without touching the shared count:
// while it carves, the chunk carries this many holds more than its blocks, so
// that blocks given back meanwhile never bring the count to zero; they are
// settled when the arena moves on.
constexpr size_t kCarvingHolds = size_t{1} << 40;

// A small document keeps its few blocks on the heap, each just large enough: a
// chunk would mostly stay empty. A large one carves the rest from chunks that
// double up to the size at which they are mapped on their own, in huge pages.
constexpr size_t kHeapBlocks = 64;
constexpr size_t kFirstChunkBytes = size_t{16} << 10;
constexpr size_t kLastChunkBytes = 2 * xml_storage::kLargeBlock;

void FreeChunk(XmlArena::Chunk* chunk) noexcept {
  const size_t bytes = chunk->bytes;
  chunk->~Chunk();
  if (bytes >= xml_storage::kLargeBlock) {
    xml_storage::FreeLarge(chunk, bytes);
  } else {
    ::operator delete(chunk);
  }
}

// Holds given back on this thread while a batch is open, not yet taken off their chunk.
struct PendingRelease {
  XmlArena::Chunk* chunk;
  size_t holds;
  unsigned batches;  // open batches
};

constinit thread_local PendingRelease t_pending{nullptr, 0, 0};

void ReleaseHolds(XmlArena::Chunk* chunk, size_t holds) noexcept {
  if (chunk->holds.fetch_sub(holds, std::memory_order_acq_rel) == holds) FreeChunk(chunk);
}

void SettlePending() noexcept {
  if (t_pending.chunk == nullptr) return;
  ReleaseHolds(t_pending.chunk, t_pending.holds);
  t_pending.chunk = nullptr;
  t_pending.holds = 0;
}

}  // namespace

// --- XmlArena ---

XmlArena::ReleaseBatch::ReleaseBatch() noexcept {
  ++t_pending.batches;
}

XmlArena::ReleaseBatch::~ReleaseBatch() {
  if (--t_pending.batches == 0) SettlePending();
}

XmlArena::~XmlArena() {
  Settle();
}

void XmlArena::Settle() noexcept {
  if (current_ == nullptr) return;
  const size_t unclaimed = kCarvingHolds - carved_;
  if (current_->holds.fetch_sub(unclaimed, std::memory_order_acq_rel) == unclaimed) {
    FreeChunk(current_);
  }
  current_ = nullptr;
  carved_ = 0;
}

void XmlArena::Release(Chunk* chunk) noexcept {
  if (t_pending.batches == 0) {
    ReleaseHolds(chunk, 1);
    return;
  }
  if (t_pending.chunk != chunk) {
    SettlePending();
    t_pending.chunk = chunk;
  }
  ++t_pending.holds;
}

void* XmlArena::Allocate(size_t bytes, Chunk*& chunk) {
  if (heapBlocks_ < kHeapBlocks) {
    void* block = ::operator new(bytes);
    ++heapBlocks_;
    chunk = nullptr;
    return block;
  }
  if (static_cast<size_t>(end_ - next_) < bytes) {
    nextChunkBytes_ = std::min(std::max(nextChunkBytes_ * 2, kFirstChunkBytes), kLastChunkBytes);
    const size_t wanted = std::max(nextChunkBytes_, bytes + sizeof(Chunk));
    void* memory = wanted >= xml_storage::kLargeBlock ? xml_storage::AllocateLarge(wanted)
                                                      : ::operator new(wanted);
    Settle();
    current_ = new (memory) Chunk{{kCarvingHolds}, wanted};
    next_ = static_cast<char*>(memory) + sizeof(Chunk);
    end_ = static_cast<char*>(memory) + wanted;
  }
  void* block = next_;
  next_ += bytes;
  ++carved_;
  chunk = current_;
  return block;
}

// --- XmlAttributeList ---

XmlAttributeList::XmlAttributeList(const XmlAttributeList& other) {
  if (other.empty()) return;
  reserve(other.size_);
  for (const XmlAttribute& attribute : other) {
    new (data_ + size_) XmlAttribute(attribute);
    ++size_;
  }
}

XmlAttributeList& XmlAttributeList::operator=(const XmlAttributeList& other) {
  if (this != &other) *this = XmlAttributeList(other);
  return *this;
}

XmlAttributeList& XmlAttributeList::operator=(XmlAttributeList&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

XmlAttribute* XmlAttributeList::NewBlock(size_t capacity, XmlArena* arena) {
  if (capacity > UINT32_MAX / sizeof(XmlAttribute))
    throw std::length_error("too many XML attributes");
  const size_t bytes = sizeof(Header) + capacity * sizeof(XmlAttribute);
  XmlArena::Chunk* chunk = nullptr;
  void* memory = arena != nullptr ? arena->Allocate(bytes, chunk) : ::operator new(bytes);
  const auto offset =
      chunk == nullptr ? 0 : static_cast<char*>(memory) - reinterpret_cast<char*>(chunk);
  return reinterpret_cast<XmlAttribute*>(
      new (memory) Header{static_cast<uint32_t>(capacity), static_cast<uint32_t>(offset)} + 1);
}

void XmlAttributeList::FreeBlock(XmlAttribute* data) noexcept {
  Header* header = reinterpret_cast<Header*>(data) - 1;
  const uint32_t offset = header->chunkOffset;
  header->~Header();
  if (offset != 0) {
    XmlArena::Release(reinterpret_cast<XmlArena::Chunk*>(reinterpret_cast<char*>(header) - offset));
  } else {
    ::operator delete(header);
  }
}

void XmlAttributeList::Destroy(XmlAttribute* data, size_t size) noexcept {
  for (size_t i = 0; i < size; ++i) data[i].~XmlAttribute();
  FreeBlock(data);
}

void XmlAttributeList::Free() noexcept {
  if (data_ == nullptr) return;
  Destroy(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

void XmlAttributeList::MoveInto(XmlAttribute* fresh) noexcept {
  for (size_t i = 0; i < size_; ++i) new (fresh + i) XmlAttribute(std::move(data_[i]));
  const uint32_t count = size_;
  Free();
  data_ = fresh;
  size_ = count;
}

void XmlAttributeList::reserve(size_t count, XmlArena* arena) {
  if (count > Capacity()) MoveInto(NewBlock(count, arena));
}

XmlAttribute& XmlAttributeList::Add(std::string name, std::string value) {
  const size_t capacity = Capacity();
  if (size_ < capacity) {
    new (data_ + size_) XmlAttribute(std::move(name), std::move(value));
    return data_[size_++];
  }
  // Doubling keeps a long run of appends linear. The new attribute is placed
  // before the others move, as its text may be a view of one of them.
  XmlAttribute* fresh = NewBlock(std::max<size_t>(2, capacity * 2), nullptr);
  new (fresh + size_) XmlAttribute(std::move(name), std::move(value));
  MoveInto(fresh);
  return data_[size_++];
}

XmlAttribute& XmlAttributeList::emplace_back() {
  if (size_ < Capacity()) {
    new (data_ + size_) XmlAttribute();
    return data_[size_++];
  }
  return Add({}, {});
}

XmlAttribute& XmlAttributeList::emplace_back(std::string_view name, std::string_view value) {
  return Add(std::string(name), std::string(value));
}

void XmlAttributeList::erase(size_t position) {
  if (position >= size_) return;
  std::move(data_ + position + 1, data_ + size_, data_ + position);
  data_[--size_].~XmlAttribute();
}

void XmlAttributeList::clear() {
  Free();
}

}  // namespace lanprobe
