// Tests of the block checksum and of every kernel behind it.
#include "common/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/crc32_kernels.h"

namespace lanprobe {
namespace {

std::vector<unsigned char> Pattern(size_t size, uint32_t seed) {
  std::vector<unsigned char> bytes(size);
  uint32_t state = seed;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 23);
  }
  return bytes;
}

TEST(Crc32Test, KnownValues) {
  EXPECT_EQ(Crc32Update(0, "abc", 3), 739719564u);
  EXPECT_EQ(Crc32Update(0, "", 0), 0u);
  EXPECT_EQ(Crc32Update(0x12345678u, nullptr, 0), 0x12345678u);
  // Carrying the value on across pieces equals one pass over the whole.
  EXPECT_EQ(Crc32Update(Crc32Update(0, "a", 1), "bc", 2), 739719564u);
  // Check value of this polynomial without reflection, start value or final inversion
  // (CRC-32/MPEG-2 conventions differ only in the start value).
  EXPECT_EQ(Crc32Update(0, "123456789", 9), 0x89A1897Fu);
}

TEST(Crc32Test, ListsTheReferenceLastAndThePortableKernel) {
  const std::vector<Crc32Kernel> kernels = AvailableCrc32Kernels();
  ASSERT_GE(kernels.size(), 2u);
  EXPECT_EQ(std::string(kernels.back().name), "bytewise");
  EXPECT_EQ(std::string(kernels[kernels.size() - 2].name), "slicing16");
}

// Every kernel, across the lengths where the folding stages hand over to one another, at every
// misalignment within a word, and from several running values.
TEST(Crc32Test, EveryKernelMatchesTheReference) {
  const size_t lengths[] = {
      0, 1, 15, 16, 17, 63, 64, 65, 255, 256, 257, 4095, 65536, 65537, (1u << 20) + 3};
  const uint32_t starts[] = {0u, 1u, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu};
  const std::vector<unsigned char> buffer = Pattern((1u << 20) + 3 + 8, 7);
  for (const Crc32Kernel& kernel : AvailableCrc32Kernels()) {
    for (size_t length : lengths) {
      for (size_t offset = 0; offset < 8; ++offset) {
        const unsigned char* data = buffer.data() + offset;
        for (uint32_t start : starts) {
          // Long inputs are slow through the reference; a few combinations suffice there.
          if (length > 65537 && offset % 3 != 0 && start != 0xDEADBEEFu) continue;
          ASSERT_EQ(kernel.update(start, data, length), Crc32Bytewise(start, data, length))
              << kernel.name << " length " << length << " offset " << offset << " start " << start;
        }
      }
    }
  }
}

// Every length up to a few wide-loop rounds, to catch a stage that drops or repeats bytes.
TEST(Crc32Test, EveryKernelMatchesTheReferenceAtEachShortLength) {
  const std::vector<unsigned char> buffer = Pattern(1100, 11);
  for (const Crc32Kernel& kernel : AvailableCrc32Kernels())
    for (size_t length = 0; length <= 1100; ++length)
      ASSERT_EQ(kernel.update(0x0BADF00Du, buffer.data(), length),
                Crc32Bytewise(0x0BADF00Du, buffer.data(), length))
          << kernel.name << " length " << length;
}

// All-ones data drives every product to its widest, where a lost carry-less bit would show.
TEST(Crc32Test, EveryKernelHandlesSaturatedData) {
  const std::vector<unsigned char> ones(4099, 0xFF);
  for (const Crc32Kernel& kernel : AvailableCrc32Kernels())
    EXPECT_EQ(kernel.update(0xFFFFFFFFu, ones.data(), ones.size()),
              Crc32Bytewise(0xFFFFFFFFu, ones.data(), ones.size()))
        << kernel.name;
}

}  // namespace
}  // namespace lanprobe
