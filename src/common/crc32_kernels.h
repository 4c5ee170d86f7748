// The interchangeable implementations behind Crc32Update, callable one by one for tests and
// benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lanprobe {

/// Same contract as Crc32Update.
using Crc32Function = uint32_t (*)(uint32_t crc, const void* data, size_t size);

struct Crc32Kernel {
  const char* name;
  Crc32Function update;
};

/// One byte per step through a 256-entry table: the reference every other kernel must match.
uint32_t Crc32Bytewise(uint32_t crc, const void* data, size_t size);
/// Sixteen bytes per step through sixteen tables; runs on any processor.
uint32_t Crc32Slicing16(uint32_t crc, const void* data, size_t size);

#if defined(__x86_64__)
/// Carry-less multiply folding on 128-bit registers; needs PCLMULQDQ and SSE4.1.
uint32_t Crc32Clmul128(uint32_t crc, const void* data, size_t size);
/// The same on 512-bit registers; needs VPCLMULQDQ, AVX-512F and AVX-512BW.
uint32_t Crc32Clmul512(uint32_t crc, const void* data, size_t size);
bool Clmul128Supported();
bool Clmul512Supported();
#endif

/// The kernels this processor can run, fastest first; the byte-wise reference comes last.
std::vector<Crc32Kernel> AvailableCrc32Kernels();

}  // namespace lanprobe
