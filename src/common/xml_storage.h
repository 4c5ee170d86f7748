// Memory for the sequences of the XML model. Large documents hold sequences of
// hundreds of megabytes (the records of a register); those are given huge pages
// where the system offers them, which spares most of the page faults that filling
// them would otherwise cost. Small sequences come from the ordinary heap.
#pragma once

#include <cstddef>
#include <new>

namespace lanprobe {

namespace xml_storage {

/// Blocks of at least this many bytes are mapped on their own, aligned to and
/// advised for huge pages.
inline constexpr size_t kLargeBlock = size_t{2} << 20;

/// A block of `bytes` (at least kLargeBlock) mapped on its own; raises std::bad_alloc.
void* AllocateLarge(size_t bytes);
/// Gives back a block from AllocateLarge of the same size.
void FreeLarge(void* block, size_t bytes) noexcept;

}  // namespace xml_storage

/// A stateless allocator: large blocks mapped on their own, the rest from the heap.
template <class T>
struct XmlAllocator {
  using value_type = T;

  XmlAllocator() = default;
  template <class U>
  XmlAllocator(const XmlAllocator<U>& /*other*/) noexcept {}

  T* allocate(size_t count) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = count * sizeof(T);
    if (bytes >= xml_storage::kLargeBlock) {
      return static_cast<T*>(xml_storage::AllocateLarge(bytes));
    }
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    return static_cast<T*>(::operator new(bytes));
  }

  void deallocate(T* block, size_t count) noexcept {
    const size_t bytes = count * sizeof(T);
    if (bytes >= xml_storage::kLargeBlock) {
      xml_storage::FreeLarge(block, bytes);
      return;
    }
    ::operator delete(block);
  }

  template <class U>
  bool operator==(const XmlAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

}  // namespace lanprobe
