// Block checksums of transferred files: the non-reflected CRC-32 (polynomial 0x04C11DB7,
// most significant bit first, no final XOR), carried on across blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lanprobe {

/// Continues the checksum `crc` (0 to start) over `size` bytes. "abc" from 0 gives 739719564.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

}  // namespace lanprobe
