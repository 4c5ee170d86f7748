// PCI configuration space through sysfs `config` files; physical memory and
// I/O ports through /dev/mem and /dev/port.
#include "common/hardware_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/debug_log.h"
#include "common/linux/posix_file.h"
#include "common/mda_error.h"
#include "common/mutex.h"
#include "common/sysroot.h"

namespace lanprobe {
namespace {

constexpr unsigned kDriverLockTimeoutMs = 9999;
constexpr const char* kPciDevices = "/sys/bus/pci/devices";

// `g_tried` and `g_available` are read and written only under this mutex, so the probe runs once
// until ResetHardwareAccessForTesting clears them.
Mutex g_driverMutex;
bool g_tried = false;
bool g_available = false;

// The device paths have their own mutex, and the accessors return copies, so a concurrent reset
// cannot change a path while it is being opened.
std::mutex g_devicesMutex;
std::string g_memoryDevice = "/dev/mem";
std::string g_portDevice = "/dev/port";

std::string MemoryDevice() {
  std::lock_guard<std::mutex> lock(g_devicesMutex);
  return g_memoryDevice;
}

std::string PortDevice() {
  std::lock_guard<std::mutex> lock(g_devicesMutex);
  return g_portDevice;
}

// Answers 0 when some PCI function's config file opens for reading, else the
// error of the last attempt.
int ProbePciConfigSpace() {
  const std::string directory = SysrootPath(kPciDevices);
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return errno;
  // ENOENT stays the answer when the directory holds only names starting with '.'.
  int error = ENOENT;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string config = directory + "/" + entry->d_name + "/config";
    // Not blocking: a tree under a test root may hold anything, a FIFO included.
    FileDescriptor fd(::open(config.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() >= 0) {
      error = 0;
      break;
    }
    // Only the last failure is kept; earlier errors are overwritten.
    error = errno;
  }
  ::closedir(dir);
  return error;
}

std::string ConfigPath(uint8_t bus, uint8_t device, uint8_t function) {
  char name[32];
  // Domain is always 0000; bus 0x03, device 0x1f, function 2 give "/0000:03:1f.2/config".
  std::snprintf(name, sizeof name, "/0000:%02x:%02x.%x/config", bus, device, function);
  return SysrootPath(std::string(kPciDevices) + name);
}

int OpenConfig(uint8_t bus, uint8_t device, uint8_t function, int flags, const char* operation) {
  const std::string path = ConfigPath(bus, device, function);
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // errno is saved around DebugPrint and put back, because the callers answer `errno` when the
    // descriptor is negative.
    const int error = errno;
    DebugPrint("driver.cpp: %s(): unable to open %s.  errno = %d\n", operation, path.c_str(),
               error);
    errno = error;
  }
  return fd;
}

bool ValidWidth(uint32_t width) {
  return width == 1 || width == 2 || width == 4;
}

// Memory failures go to standard error whatever the debug switch says, and
// raise an error carrying the same text.
[[noreturn]] void RaiseMemoryFailure(const char* function, uint64_t address, long result,
                                     int error) {
  char text[128];
  std::snprintf(text, sizeof text, "%s: addr:0x%llx Return=%ld lastError=%d\n", function,
                static_cast<unsigned long long>(address), result, error);
  std::fputs(text, stderr);
  std::fflush(stderr);
  // The same text goes to standard error and into the MdaError.
  throw MdaError("Physical memory access failed", "", text);
}

}  // namespace

int InitializePhysicalHardware() {
  // The lock is held across the probe, so callers racing on the first call see one probe and one
  // result.
  MutexLock lock(g_driverMutex, kDriverLockTimeoutMs, __LINE__);
  int error = 0;
  // After the first call `error` stays 0, so a later failure logs errno 0 rather than the probe's
  // code.
  if (!g_tried) {
    g_tried = true;
    error = ProbePciConfigSpace();
    g_available = error == 0;
  }
  if (!g_available) {
    DebugPrint(
        "driver.cpp: InitializePhysicalHardware(): Unable to open or find PCI configuration "
        "space.  errno returned %d\n",
        error);
    return 1;
  }
  return 0;
}

bool DriverAvailable() {
  return InitializePhysicalHardware() == 0;
}

int DiagDriverGetPciSpace(void* buffer, size_t length, uint8_t bus, uint8_t device,
                          uint8_t function, uint8_t offset) {
  // The length is checked before availability, so an oversized request answers 1 without probing.
  if (length > kMaxPciTransfer) {
    DebugPrint("DiagDriverGetPciSpace trying to write too big a buffer\n");
    return 1;
  }
  if (!DriverAvailable()) return 1;
  FileDescriptor fd(OpenConfig(bus, device, function, O_RDONLY, "DiagDriverGetPciSpace"));
  if (fd.get() < 0) return errno;
  auto* bytes = static_cast<unsigned char*>(buffer);
  const ssize_t count = ::pread(fd.get(), bytes, length, offset);
  if (count < 0) {
    const int error = errno;
    DebugPrint("driver.cpp: DiagDriverGetPciSpace(): pread failed.  errno = %d\n", error);
    return error;
  }
  // A zero length reading nothing is still success; only a non-empty request that gets no byte is
  // EIO.
  if (count == 0 && length > 0) {
    DebugPrint("driver.cpp: DiagDriverGetPciSpace(): no bytes readable at 0x%x\n", offset);
    return EIO;
  }
  // Unprivileged, asking 16 bytes at offset 56 reads 8 (56 to 63) and zeroes the other 8.
  if (static_cast<size_t>(count) < length) {
    std::memset(bytes + count, 0, length - static_cast<size_t>(count));
  }
  return 0;
}

int DiagDriverSetPciSpace(const void* buffer, size_t length, uint8_t bus, uint8_t device,
                          uint8_t function, uint8_t offset) {
  if (length > kMaxPciTransfer) {
    DebugPrint("DiagDriverSetPciSpace trying to write too big a buffer\n");
    return 1;
  }
  if (!DriverAvailable()) return 1;
  FileDescriptor fd(OpenConfig(bus, device, function, O_WRONLY, "DiagDriverSetPciSpace"));
  if (fd.get() < 0) return errno;
  const ssize_t count = ::pwrite(fd.get(), buffer, length, offset);
  // A partial write is reported as EIO, since pwrite leaves errno untouched then.
  if (count < 0 || static_cast<size_t>(count) != length) {
    const int error = count < 0 ? errno : EIO;
    DebugPrint("driver.cpp: DiagDriverSetPciSpace(): pwrite failed.  errno = %d\n", error);
    return error;
  }
  return 0;
}

bool GetPhysicalMemory(uint64_t address, void* bytes, uint32_t width) {
  if (!DriverAvailable()) return false;
  // Width is checked after availability, so without access a bad width answers false instead of
  // raising.
  if (!ValidWidth(width)) RaiseMemoryFailure("dvmGetPhysicalByte", address, -1, EINVAL);
  const std::string path = MemoryDevice();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) RaiseMemoryFailure("dvmGetPhysicalByte", address, -1, errno);
  // Reading into a local buffer leaves the caller's bytes untouched when the read raises.
  unsigned char value[4] = {};
  const ssize_t count = ::pread(fd.get(), value, width, static_cast<off_t>(address));
  if (count != static_cast<ssize_t>(width)) {
    RaiseMemoryFailure("dvmGetPhysicalByte", address, count, count < 0 ? errno : EIO);
  }
  std::memcpy(bytes, value, width);
  return true;
}

bool SetPhysicalMemory(uint64_t address, const void* bytes, uint32_t width) {
  if (!DriverAvailable()) return false;
  if (!ValidWidth(width)) RaiseMemoryFailure("dvmSetPhysicalByte", address, -1, EINVAL);
  const std::string path = MemoryDevice();
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) RaiseMemoryFailure("dvmSetPhysicalByte", address, -1, errno);
  const ssize_t count = ::pwrite(fd.get(), bytes, width, static_cast<off_t>(address));
  if (count != static_cast<ssize_t>(width)) {
    RaiseMemoryFailure("dvmSetPhysicalByte", address, count, count < 0 ? errno : EIO);
  }
  return true;
}

uint8_t IoportIn(uint16_t portBase, uint16_t offset) {
  if (!DriverAvailable()) return 0;
  const std::string path = PortDevice();
  // The sum is taken as off_t, so 0xFFFF plus 1 is 0x10000, not wrapped to 0.
  const off_t port = static_cast<off_t>(portBase) + offset;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  uint8_t value = 0;
  // An open failure becomes count -1, so the errno logged is the open's.
  const ssize_t count = fd.get() < 0 ? -1 : ::pread(fd.get(), &value, 1, port);
  if (count != 1) {
    DebugPrint("portio.cpp: IoportIn(): pread(%s...) failure. Return = %d\n", path.c_str(),
               count < 0 ? errno : EIO);
    // A failure reads as 0, the same as a port that holds 0.
    return 0;
  }
  return value;
}

void IoportOut(uint16_t portBase, uint16_t offset, uint8_t value) {
  if (!DriverAvailable()) return;
  const std::string path = PortDevice();
  const off_t port = static_cast<off_t>(portBase) + offset;
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  const ssize_t count = fd.get() < 0 ? -1 : ::pwrite(fd.get(), &value, 1, port);
  if (count != 1) {
    DebugPrint("portio.cpp: IoportOut(): pwrite(%s...) failure. Return = %d\n", path.c_str(),
               count < 0 ? errno : EIO);
  }
}

void ResetHardwareAccessForTesting(std::string memoryDevice, std::string portDevice) {
  {
    // The inner block releases the driver mutex before the devices mutex is taken, so the two are
    // never held together here.
    MutexLock lock(g_driverMutex, kDriverLockTimeoutMs, __LINE__);
    g_tried = false;
    g_available = false;
  }
  std::lock_guard<std::mutex> lock(g_devicesMutex);
  // An empty argument restores the default device rather than keeping the previous one.
  g_memoryDevice = memoryDevice.empty() ? "/dev/mem" : std::move(memoryDevice);
  g_portDevice = portDevice.empty() ? "/dev/port" : std::move(portDevice);
}

}  // namespace lanprobe
