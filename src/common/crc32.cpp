// The checksum entry point: picks the fastest kernel this processor runs correctly.
#include "common/crc32.h"

#include <array>

#include "common/crc32_kernels.h"

namespace lanprobe {
namespace {

// The first kernel that agrees with the byte-wise reference on a sample long enough to pass
// through every stage of the folding kernels (wide loop, narrow steps, reduction, table tail).
Crc32Function ChooseKernel() {
  std::array<unsigned char, 2048 + 64 + 16 + 5> sample{};
  uint32_t state = 0x9E3779B9u;
  for (auto& byte : sample) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<unsigned char>(state >> 24);
  }
  constexpr uint32_t kStart = 0xA5C3E10Fu;
  const uint32_t expected = Crc32Bytewise(kStart, sample.data(), sample.size());
  for (const Crc32Kernel& kernel : AvailableCrc32Kernels())
    if (kernel.update(kStart, sample.data(), sample.size()) == expected) return kernel.update;
  return Crc32Bytewise;
}

}  // namespace

std::vector<Crc32Kernel> AvailableCrc32Kernels() {
  std::vector<Crc32Kernel> kernels;
#if defined(__x86_64__)
  if (Clmul512Supported()) kernels.push_back({"clmul512", Crc32Clmul512});
  if (Clmul128Supported()) kernels.push_back({"clmul128", Crc32Clmul128});
#endif
  kernels.push_back({"slicing16", Crc32Slicing16});
  kernels.push_back({"bytewise", Crc32Bytewise});
  return kernels;
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  static const Crc32Function kernel = ChooseKernel();
  return kernel(crc, data, size);
}

}  // namespace lanprobe
