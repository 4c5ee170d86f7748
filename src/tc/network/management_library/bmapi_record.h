// A record exchanged with the management library: zero-filled bytes with little-endian fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lanprobe {

class BmapiRecord {
 public:
  /// `size` zero bytes with `version` in the first 32-bit field.
  BmapiRecord(uint32_t size, uint32_t version) : bytes_(size, 0) { PutU32(0, version); }
  /// `size` zero bytes, no version set.
  explicit BmapiRecord(uint32_t size) : bytes_(size, 0) {}

  void* data() { return bytes_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

  void PutU32(uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
  }
  uint32_t U32(uint32_t offset) const {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes_.at(offset + i)) << (8 * i);
    return value;
  }
  /// The string at `offset` up to its NUL, or up to the record's end when it has none.
  std::string String(uint32_t offset) const {
    if (offset >= bytes_.size()) return {};
    const auto begin = bytes_.begin() + offset;
    return std::string(begin, std::find(begin, bytes_.end(), uint8_t{0}));
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace lanprobe
