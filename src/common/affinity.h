// CPU affinity of the running test: pinning to processors and asking where it runs.
// Masks have one bit per processor, bit n for processor n (processors 0 to 63).
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace lanprobe {

/// Sets the processors the process may run on; false when the system refuses.
bool dvmSetTaskAffinity(uint64_t mask);
/// The processors the process may run on; 1 when the system does not tell.
uint64_t dvmGetTaskAffinity();
/// The processors this process may use: the mask it had when the component was loaded,
/// within the processors present; 1 when the system does not tell.
uint64_t dvmGetCpuAvailMask();
/// The lowest processor the process may run on; 1 when the system does not tell.
int dvmGetCurrentCPU();
/// Sets the processors the calling thread may run on; false when the system refuses.
bool dvmSetThreadAffinity(uint64_t mask);

/// Puts the calling thread's processor mask, all of it, back as it was when this was made:
/// a test's pinning must not outlive the host's command that ran it.
class ScopedThreadAffinity {
 public:
  ScopedThreadAffinity() noexcept;
  ~ScopedThreadAffinity();
  ScopedThreadAffinity(const ScopedThreadAffinity&) = delete;
  ScopedThreadAffinity& operator=(const ScopedThreadAffinity&) = delete;

 private:
  std::vector<unsigned long> saved_;  // the kernel's mask words; empty when unread
};

/// The lowest processor of `mask`, or -1 for an empty mask.
constexpr int LowestCpu(uint64_t mask) {
  return mask == 0 ? -1 : std::countr_zero(mask);
}

}  // namespace lanprobe
