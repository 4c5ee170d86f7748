// Large blocks of the XML model: mapped on their own, aligned to huge pages.
#include "common/xml_storage.h"

#include <sys/mman.h>

#include <cstdint>

namespace lanprobe::xml_storage {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t RoundUp(size_t bytes, size_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

}  // namespace

void* AllocateLarge(size_t bytes) {
  const size_t length = RoundUp(bytes, kHugePage);
  // Map one huge page more than needed and cut it down to an aligned start, so
  // that every 2 MiB of the block can be one huge page.
  const size_t mapped = length + kHugePage;
  if (mapped < length) throw std::bad_alloc();
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = RoundUp(start, kHugePage);
  const size_t head = aligned - start;
  if (head > 0) munmap(raw, head);
  const size_t tail = mapped - head - length;
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  void* block = reinterpret_cast<void*>(aligned);
  // Only advice: without huge pages the block works the same, page by page.
  madvise(block, length, MADV_HUGEPAGE);
  return block;
}

void FreeLarge(void* block, size_t bytes) noexcept {
  munmap(block, RoundUp(bytes, kHugePage));
}

}  // namespace lanprobe::xml_storage
