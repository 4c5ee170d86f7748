// Checksum files of the file transfer test: one line per 64 KiB block of a data file, each
// the decimal checksum of the file's blocks up to and including that one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lanprobe {

/// Size of one checksummed block.
inline constexpr size_t kChecksumBlockSize = 65536;

/// Writes the checksum file of `input` to `output`; returns the final checksum. An empty input
/// gives an empty file. Raises MdaError "Error open file" when either file cannot be opened.
uint32_t ComputeChecksumFile(const std::string& input, const std::string& output);

/// Compares two checksum files value by value: 0 when they agree, otherwise the 1-based number
/// of the first block that differs. Raises MdaError "Error open file" when one cannot be read.
size_t CompareChecksumFiles(const std::string& expected, const std::string& computed);

}  // namespace lanprobe
