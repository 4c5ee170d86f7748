// CPU affinity of the running test: pinning to processors and asking where it runs.
// Masks have one bit per processor, bit n for processor n (processors 0 to 63).
#pragma once

#include <bit>
#include <cstdint>

namespace lanprobe {

/// Sets the processors the process may run on; false when the system refuses.
bool dvmSetTaskAffinity(uint64_t mask);
/// The processors the process may run on; 1 when the system does not tell.
uint64_t dvmGetTaskAffinity();
/// The processors present; 1 when the system does not tell.
uint64_t dvmGetCpuAvailMask();
/// The lowest processor the process may run on; 1 when the system does not tell.
int dvmGetCurrentCPU();
/// Sets the processors the calling thread may run on; false when the system refuses.
bool dvmSetThreadAffinity(uint64_t mask);

/// The lowest processor of `mask`, or -1 for an empty mask.
constexpr int LowestCpu(uint64_t mask) {
  return mask == 0 ? -1 : std::countr_zero(mask);
}

}  // namespace lanprobe
