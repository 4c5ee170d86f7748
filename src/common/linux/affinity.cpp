// CPU affinity on Linux: the "process" mask is the calling thread's scheduler
// mask; the processors available are the mask the component was loaded with, within the
// online CPUs (a container or cgroup may allow fewer than are online).
#include "common/affinity.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <type_traits>

#include "common/debug_log.h"
#include "common/linux/cpu_list.h"

namespace lanprobe {
namespace {

constexpr int kMaskBits = 64;
// The kernel refuses a buffer smaller than its own CPU count; this bounds the
// growth on machines with very many processors.
constexpr int kLargestCpuSetSize = 1 << 16;
// The online CPU list is about the running machine, never a fixture tree.
constexpr const char* kOnlineCpus = "/sys/devices/system/cpu/online";

unsigned ProcessValue() {
  return static_cast<unsigned>(::getpid());
}
unsigned ThreadId() {
  return static_cast<unsigned>(::syscall(SYS_gettid));
}

unsigned ThreadHandleValue() {
  const pthread_t self = ::pthread_self();
  if constexpr (std::is_pointer_v<pthread_t>) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(self));
  } else {
    return static_cast<unsigned>(self);
  }
}

unsigned Low32(uint64_t mask) {
  return static_cast<unsigned>(mask & 0xFFFFFFFFu);
}

std::optional<uint64_t> ReadCallingThreadMask() {
  for (int cpus = 1024; cpus <= kLargestCpuSetSize; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return std::nullopt;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    if (::sched_getaffinity(0, size, set) == 0) {
      uint64_t mask = 0;
      for (int cpu = 0; cpu < kMaskBits; ++cpu) {
        if (CPU_ISSET_S(cpu, size, set)) mask |= uint64_t{1} << cpu;
      }
      CPU_FREE(set);
      return mask;
    }
    const int error = errno;
    CPU_FREE(set);
    if (error != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

bool SetCallingThreadMask(uint64_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < kMaskBits; ++cpu) {
    if ((mask >> cpu) & 1) CPU_SET(cpu, &set);
  }
  return ::sched_setaffinity(0, sizeof(set), &set) == 0;
}

std::optional<uint64_t> ReadOnlineCpus() {
  const int fd = ::open(kOnlineCpus, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<char, 4096> buffer{};
  const ssize_t length = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  // A list that fills the whole buffer may have been cut off.
  if (length <= 0 || static_cast<size_t>(length) == buffer.size()) return std::nullopt;
  return ParseCpuList(std::string_view(buffer.data(), static_cast<size_t>(length)));
}

// The loading thread's mask, read as the library is loaded: the processors this process
// was given, before any test pins anything.
const std::optional<uint64_t> g_loadedMask = ReadCallingThreadMask();

}  // namespace

ScopedThreadAffinity::ScopedThreadAffinity() noexcept {
  try {
    for (int cpus = 1024; cpus <= kLargestCpuSetSize; cpus *= 2) {
      saved_.assign(CPU_ALLOC_SIZE(cpus) / sizeof(unsigned long), 0);
      const size_t size = saved_.size() * sizeof(unsigned long);
      if (::sched_getaffinity(0, size, reinterpret_cast<cpu_set_t*>(saved_.data())) == 0) return;
      if (errno != EINVAL) break;
    }
  } catch (...) {  // out of memory: nothing is put back
  }
  saved_.clear();
}

ScopedThreadAffinity::~ScopedThreadAffinity() {
  if (saved_.empty()) return;
  static_cast<void>(::sched_setaffinity(0, saved_.size() * sizeof(unsigned long),
                                        reinterpret_cast<const cpu_set_t*>(saved_.data())));
}

bool dvmSetTaskAffinity(uint64_t mask) {
  DebugPrint("dvmSetTaskAffinity current process %X thread ID %X value %X\n", ProcessValue(),
             ThreadId(), Low32(mask));
  return SetCallingThreadMask(mask);
}

uint64_t dvmGetTaskAffinity() {
  const std::optional<uint64_t> mask = ReadCallingThreadMask();
  if (!mask) return 1;
  DebugPrint("dvmGetTaskAffinity current process %X thread ID %X value %X\n", ProcessValue(),
             ThreadId(), Low32(*mask));
  return *mask;
}

uint64_t dvmGetCpuAvailMask() {
  const std::optional<uint64_t> online = ReadOnlineCpus();
  uint64_t mask = 1;
  if (g_loadedMask && online && (*g_loadedMask & *online) != 0) {
    mask = *g_loadedMask & *online;
  } else if (g_loadedMask && *g_loadedMask != 0) {
    mask = *g_loadedMask;
  } else if (online) {
    mask = *online;
  }
  DebugPrint("dvmGetCpuAvailMask current process %X thread ID %X value %X\n", ProcessValue(),
             ThreadId(), Low32(mask));
  return mask;
}

int dvmGetCurrentCPU() {
  const std::optional<uint64_t> mask = ReadCallingThreadMask();
  // A mask with none of processors 0 to 63 has no index to give either.
  if (!mask || *mask == 0) return 1;
  const int cpu = LowestCpu(*mask);
  DebugPrint("dvmGetCurrentCPU current process %X thread ID %X value %X - %X\n", ProcessValue(),
             ThreadId(), static_cast<unsigned>(cpu), Low32(*mask));
  return cpu;
}

bool dvmSetThreadAffinity(uint64_t mask) {
  DebugPrint("dvmSetThreadAffinity current thread %X thread ID %X value %X\n", ThreadHandleValue(),
             ThreadId(), Low32(mask));
  return SetCallingThreadMask(mask);
}

}  // namespace lanprobe
