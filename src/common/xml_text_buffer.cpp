// The growing text buffer: an anonymous mapping that doubles by remapping.
#include "common/xml_text_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace lanprobe {

namespace {

constexpr size_t kFirstCapacity = size_t{64} << 10;

}  // namespace

XmlTextBuffer::~XmlTextBuffer() {
  if (data_ != nullptr) munmap(data_, capacity_);
}

void XmlTextBuffer::Grow(size_t more) {
  if (more > SIZE_MAX / 2 - size_) throw std::bad_alloc();
  const size_t capacity = std::max({kFirstCapacity, capacity_ * 2, size_ + more});
  void* grown = data_ == nullptr ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                 : mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
}

}  // namespace lanprobe
