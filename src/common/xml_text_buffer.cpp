// The growing text buffer: an anonymous mapping that doubles by remapping. One
// mapping of a buffer released is kept for the next buffer: a document is
// usually saved soon after it is loaded, and text written into pages already
// mapped costs no page faults and no zeroing of fresh pages. The kept pages are
// only lent to the kernel (MADV_FREE), which takes them back when memory runs short.
#include "common/xml_text_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace lanprobe {

namespace {

constexpr size_t kFirstCapacity = size_t{64} << 10;
// Larger mappings go back to the system at once: the host's process should not hold
// more than this for a document it has already let go of.
constexpr size_t kLargestSpare = size_t{64} << 20;

struct Spare {
  char* data = nullptr;
  size_t capacity = 0;
};

std::mutex g_spareMutex;
Spare g_spare;

Spare TakeSpare() {
  const std::lock_guard<std::mutex> lock(g_spareMutex);
  return std::exchange(g_spare, Spare{});
}

void Unmap(char* data, size_t capacity) noexcept {
  if (data != nullptr) munmap(data, capacity);
}

}  // namespace

XmlTextBuffer::~XmlTextBuffer() {
  if (data_ == nullptr) return;
  if (capacity_ > kLargestSpare || madvise(data_, capacity_, MADV_FREE) != 0) {
    Unmap(data_, capacity_);
    return;
  }
  // The larger of two mappings is kept: a small one costs little to map again.
  Spare released{data_, capacity_};
  {
    const std::lock_guard<std::mutex> lock(g_spareMutex);
    if (g_spare.capacity < released.capacity) std::swap(g_spare, released);
  }
  Unmap(released.data, released.capacity);
}

void XmlTextBuffer::Grow(size_t more) {
  if (more > SIZE_MAX / 2 - size_) throw std::bad_alloc();
  if (data_ == nullptr) {
    const Spare spare = TakeSpare();
    data_ = spare.data;
    capacity_ = spare.capacity;
    if (capacity_ - size_ >= more) return;
  }
  const size_t capacity = std::max({kFirstCapacity, capacity_ * 2, size_ + more});
  void* grown = data_ == nullptr ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                 : mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
}

}  // namespace lanprobe
