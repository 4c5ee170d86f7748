// Reading and writing the little-endian fields of the records the caller hands in.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace lanprobe::bmapi {

inline uint32_t Read32(const void* record, uint32_t offset) {
  const auto* bytes = static_cast<const unsigned char*>(record) + offset;
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

inline void Write32(void* record, uint32_t offset, uint32_t value) {
  auto* bytes = static_cast<unsigned char*>(record) + offset;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

/// Writes `text` as a NUL-terminated string into `size` bytes, cut to fit, zero-padded.
inline void WriteText(void* record, uint32_t offset, uint32_t size, std::string_view text) {
  auto* bytes = static_cast<char*>(record) + offset;
  std::memset(bytes, 0, size);
  if (size == 0) return;
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(bytes, text.data(), n);
}

}  // namespace lanprobe::bmapi
