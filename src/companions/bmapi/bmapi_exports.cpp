// The C entry points of libbmapi.so: the management library's operations over ethtool and
// sysfs. Handles are interface indexes; the one thing kept between calls is whether a
// suspended adapter had a link (under a lock), and no call changes the interface's
// configuration.
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/sysroot_setting.h"
#include "contracts/bmapi_abi.h"
#include "driver_mapping.h"
#include "ethtool_device.h"
#include "firmware_versions.h"
#include "link_wait.h"
#include "record_fields.h"
#include "self_test_table.h"
#include "sysfs_adapters.h"

namespace lanprobe::bmapi {
namespace {

// The library's own fields, beyond those the interface fixes.
constexpr uint32_t kPhyNicHandleOffset = 4;
constexpr uint32_t kPhyNicDriverOffset = 16;
constexpr uint32_t kPhyNicDriverSize = 32;
constexpr uint32_t kListVendorOffset = 8;
constexpr uint32_t kListDeviceOffset = 12;
constexpr uint32_t kListAddressOffset = 16;
constexpr uint32_t kListAddressSize = 32;
constexpr uint32_t kListInterfaceOffset = 48;
constexpr uint32_t kListInterfaceSize = 16;
constexpr uint32_t kRelationPhysicalHandleOffset = 4;
constexpr uint32_t kFirmwareTextSize = 16;
constexpr uint32_t kAsfRevisionSize = kAsfTableSize - kAsfRevisionOffset;
constexpr uint32_t kBroadcomVendor = 0x14e4;

// The library's version: 1.0.0.
constexpr uint32_t kVersion[] = {1, 0, 0};

ResultCode FromErrno(int error, ResultCode otherwise) {
  switch (error) {
    case 0:
      return kOk;
    case EPERM:
    case EACCES:
      return kNoAccessRight;
    case EOPNOTSUPP:
      return kFeatureNotAvailable;
    case ENODEV:
    case ENXIO:
      return kInvalidHandle;
    case EBUSY:
      return kAdapterBusy;
    default:
      return otherwise;
  }
}

// Runs an operation; no exception ever reaches the caller.
template <typename Operation>
ResultCode Guarded(Operation operation) noexcept {
  try {
    return operation();
  } catch (...) {
    return kDriverUnreachable;
  }
}

std::optional<std::string> NameOf(Handle handle) {
  return InterfaceName(handle);
}

// An unreadable carrier (interface down) is no link.
bool LinkUp(const std::string& name) {
  return ReadCarrier(SysrootDirectory(), name).value_or(false);
}

bool WaitForLinkOf(const std::string& name) {
  return WaitForLink([&] { return LinkUp(name); }, PauseInComponentTime);
}

ResultCode ReadFirmware(Handle handle, std::string& driver, FirmwareRevisions& revisions) {
  const auto name = NameOf(handle);
  if (!name) return kInvalidHandle;
  DriverInfo info;
  const int error = ReadDriverInfo(*name, info);
  if (error != 0) return FromErrno(error, kDriverUnreachable);
  driver = info.driver;
  revisions = SplitFirmwareVersions(info.driver, info.fwVersion, info.eromVersion);
  return kOk;
}

ResultCode FailureCodeOf(Diagnostic diagnostic) {
  switch (diagnostic) {
    case Diagnostic::kRegisters:
      return kRegisterTestFailed;
    case Diagnostic::kMiiRegisters:
      return kMiiTestFailed;
    case Diagnostic::kEeprom:
      return kEepromCorrupted;
    case Diagnostic::kMemory:
      return kMemoryTestFailed;
    case Diagnostic::kInterrupt:
      return kInterruptTestFailed;
    case Diagnostic::kMacLoopback:
    case Diagnostic::kPhyLoopback:
    case Diagnostic::kExternalLoopback:
      return kLoopbackTestFailed;
    case Diagnostic::kCpu:
      return kCpuTestFailed;
    case Diagnostic::kAsf:
      return kAsfTestFailed;
  }
  return kDriverUnreachable;
}

// One diagnostic: the matching driver self-test, run offline or online as its name says.
ResultCode RunDiagnostic(Handle handle, Diagnostic diagnostic) {
  const auto name = NameOf(handle);
  if (!name) return kInvalidHandle;
  // A driver that does not say who it is names its self-tests as most drivers do.
  DriverInfo info;
  if (ReadDriverInfo(*name, info) != 0) info.driver.clear();
  std::vector<std::string> names;
  int error = ReadSelfTestNames(*name, names);
  if (error != 0) return FromErrno(error, kDriverUnreachable);
  const auto choice = FindSelfTest(names, diagnostic, *DriverRowOf(info.driver).selfTestNames);
  if (!choice) return kFeatureNotAvailable;
  SelfTestOutcome outcome;
  // An offline self-test takes the link down while it runs. The adapter goes back with the
  // link it had, whatever the test answered, so that whatever runs next finds it usable; a
  // link that does not come back is not waited for again when the driver is resumed.
  const bool hadLink = choice->offline && LinkUp(*name);
  error = RunSelfTests(*name, choice->offline, choice->external, outcome);
  if (hadLink && !WaitForLinkOf(*name)) ForgetSuspendedLink(handle);
  if (error != 0) return FromErrno(error, kDriverUnreachable);
  return SlotVerdict(*choice, outcome, FailureCodeOf(diagnostic));
}

std::optional<Diagnostic> LoopbackOfType(uint16_t type) {
  switch (type) {
    case 0:
      return Diagnostic::kMacLoopback;
    case 1:
      return Diagnostic::kPhyLoopback;
    case 3:
      return Diagnostic::kExternalLoopback;
    default:
      return std::nullopt;
  }
}

ResultCode ValidHandle(Handle handle) {
  return NameOf(handle) ? kOk : kInvalidHandle;
}

ResultCode BootCodeRecord(Handle handle, void* record, uint32_t version) {
  if (record == nullptr) return kInvalidParameter;
  if (Read32(record, 0) != version) return kUnsupportedVersion;
  std::string driver;
  FirmwareRevisions revisions;
  const ResultCode result = ReadFirmware(handle, driver, revisions);
  if (result != kOk) return result;
  WriteText(record, kBootCode1Offset, kBootCodeStringSize, revisions.bootCode1);
  WriteText(record, kBootCode2Offset, kBootCodeStringSize, revisions.bootCode2);
  WriteText(record, kBootCodePxeOffset, kBootCodeStringSize, revisions.pxe);
  return kOk;
}

}  // namespace
}  // namespace lanprobe::bmapi

using namespace lanprobe::bmapi;
using lanprobe::SysrootDirectory;

#define LANPROBE_BMAPI_EXPORT extern "C" __attribute__((visibility("default")))

LANPROBE_BMAPI_EXPORT void BmapiGetVersion(uint32_t* major, uint32_t* minor, uint32_t* build) {
  if (major != nullptr) *major = kVersion[0];
  if (minor != nullptr) *minor = kVersion[1];
  if (build != nullptr) *build = kVersion[2];
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiInitialize() {
  return kOk;
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiUninitialize() {
  return kOk;
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiGetNumPhyNic(uint32_t* count) {
  return Guarded([&] {
    if (count == nullptr) return kInvalidParameter;
    *count = static_cast<uint32_t>(ListBroadcomFunctions(SysrootDirectory()).size());
    return kOk;
  });
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiGetAllPhyNic(void* buffer, uint32_t entries) {
  return Guarded([&] {
    if (buffer == nullptr && entries != 0) return kInvalidParameter;
    const auto functions = ListBroadcomFunctions(SysrootDirectory());
    uint32_t written = 0;
    for (const auto& function : functions) {
      if (written == entries) return kBufferTooShort;
      // A function whose interface has gone since the listing has no handle to give.
      const auto handle = InterfaceIndex(function.interface);
      if (!handle) continue;
      void* entry = static_cast<char*>(buffer) + std::size_t{written} * kPhyNicListEntrySize;
      std::memset(entry, 0, kPhyNicListEntrySize);
      Write32(entry, 0, written);
      Write32(entry, kPhyNicListHandleOffset, *handle);
      Write32(entry, kListVendorOffset, kBroadcomVendor);
      Write32(entry, kListDeviceOffset, function.deviceId);
      WriteText(entry, kListAddressOffset, kListAddressSize, function.address);
      WriteText(entry, kListInterfaceOffset, kListInterfaceSize, function.interface);
      ++written;
    }
    return kOk;
  });
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiTestPhyLoopBackWithData(Handle handle, uint16_t type,
                                                              void* buffer) {
  // The driver's own loopback sends its own frames; the caller's text is not needed.
  (void)buffer;
  return Guarded([&] {
    const auto diagnostic = LoopbackOfType(type);
    return diagnostic ? RunDiagnostic(handle, *diagnostic) : kInvalidParameter;
  });
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiGetHandleByServiceName(const char* interfaceName,
                                                             Handle* handle) {
  return Guarded([&] {
    if (interfaceName == nullptr || handle == nullptr) return kInvalidParameter;
    const std::string name(interfaceName, strnlen(interfaceName, 64));
    // Under another sysroot only its interfaces are ours: a namesake of this machine's
    // must not be tested or reported in its place.
    if (!InSysroot(SysrootDirectory(), name)) return kNicNotFound;
    const auto index = InterfaceIndex(name);
    if (!index) return kNicNotFound;
    *handle = *index;
    return kOk;
  });
}

// Diagnostic mode needs nothing of its own: each self-test takes the adapter as it needs.
LANPROBE_BMAPI_EXPORT ResultCode BmapiInitDiag(Handle handle) {
  return Guarded([&] { return ValidHandle(handle); });
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiUnInitDiag(Handle handle) {
  return Guarded([&] { return ValidHandle(handle); });
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiGetPhyNic(Handle handle, void* record) {
  return Guarded([&] {
    if (record == nullptr) return kInvalidParameter;
    if (Read32(record, 0) != kPhyNicVersion) return kUnsupportedVersion;
    const auto name = NameOf(handle);
    if (!name) return kInvalidHandle;
    // An interface without driver information (loopback) is a classic adapter.
    DriverInfo info;
    const int error = ReadDriverInfo(*name, info);
    if (error != 0 && error != EOPNOTSUPP) return FromErrno(error, kDriverUnreachable);
    Write32(record, kPhyNicHandleOffset, handle);
    Write32(record, kPhyNicFamilyOffset, FamilyFromDriver(info.driver));
    WriteText(record, kPhyNicDriverOffset, kPhyNicDriverSize, info.driver);
    return kOk;
  });
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiGetASFTable(Handle handle, void* record) {
  return Guarded([&] {
    if (record == nullptr) return kInvalidParameter;
    std::string driver;
    FirmwareRevisions revisions;
    const ResultCode result = ReadFirmware(handle, driver, revisions);
    if (result != kOk) return result;
    if (revisions.management.empty()) return kFeatureNotAvailable;
    WriteText(record, kAsfRevisionOffset, kAsfRevisionSize, revisions.management);
    return kOk;
  });
}

#define LANPROBE_BMAPI_DIAGNOSTIC(name, diagnostic)                                \
  LANPROBE_BMAPI_EXPORT ResultCode name(Handle handle) {                           \
    return Guarded([&] { return RunDiagnostic(handle, Diagnostic::diagnostic); }); \
  }

LANPROBE_BMAPI_DIAGNOSTIC(BmapiTestControlRegistersEx, kRegisters)
LANPROBE_BMAPI_DIAGNOSTIC(BmapiTestMIIRegistersEx, kMiiRegisters)
LANPROBE_BMAPI_DIAGNOSTIC(BmapiTestEEPROMEx, kEeprom)
LANPROBE_BMAPI_DIAGNOSTIC(BmapiTestInternalMemoryEx, kMemory)
LANPROBE_BMAPI_DIAGNOSTIC(BmapiTestInterruptEx, kInterrupt)
LANPROBE_BMAPI_DIAGNOSTIC(BmapiTestCPUEx, kCpu)
LANPROBE_BMAPI_DIAGNOSTIC(BmapiTestASF, kAsf)

LANPROBE_BMAPI_EXPORT ResultCode BmapiTestLoopBackEx(Handle handle, uint16_t type) {
  return Guarded([&] {
    const auto diagnostic = LoopbackOfType(type);
    return diagnostic ? RunDiagnostic(handle, *diagnostic) : kInvalidParameter;
  });
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiTestLEDsEx(Handle handle, uint16_t count) {
  return Guarded([&] {
    const auto name = NameOf(handle);
    if (!name) return kInvalidHandle;
    // Zero seconds would ask the kernel to blink until interrupted.
    if (count == 0) return kOk;
    return FromErrno(BlinkLeds(*name, count), kLedTestFailed);
  });
}

// The offline self-test quiesces and restores the adapter itself, so suspending changes
// nothing: the interface keeps its administrative state and its addresses. The suspension
// notes whether the adapter had a link, and the resume waits for that link to be back.
LANPROBE_BMAPI_EXPORT ResultCode BmapiSuspendDriverEx(Handle handle) {
  return Guarded([&] {
    const auto name = NameOf(handle);
    if (!name) return kInvalidHandle;
    NoteSuspension(handle, LinkUp(*name));
    return kOk;
  });
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiResumeDriverEx(Handle handle) {
  return Guarded([&] {
    const bool hadLink = TakeSuspension(handle);
    const auto name = NameOf(handle);
    if (!name) return kInvalidHandle;
    // A link that stays away is the link test's verdict to give, not a failed resume.
    if (hadLink) WaitForLinkOf(*name);
    return kOk;
  });
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiGetFirmwareInfo(Handle handle, void* record) {
  return Guarded([&] {
    if (record == nullptr) return kInvalidParameter;
    if (Read32(record, 0) != kFirmwareInfoVersion) return kUnsupportedVersion;
    std::string driver;
    FirmwareRevisions revisions;
    const ResultCode result = ReadFirmware(handle, driver, revisions);
    if (result != kOk) return result;
    WriteText(record, kFirmwareRevisionOffset, kFirmwareTextSize, revisions.firmware);
    WriteText(record, kFirmwarePxeOffset, kFirmwareTextSize, revisions.pxe);
    return kOk;
  });
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiGetBRCMNicInfoEx(Handle handle, void* record) {
  return Guarded([&] {
    if (record == nullptr) return kInvalidParameter;
    if (Read32(record, 0) != kNicInfoVersion) return kUnsupportedVersion;
    const auto name = NameOf(handle);
    if (!name) return kInvalidHandle;
    const auto sysroot = SysrootDirectory();
    // No link has no speed.
    const bool link = LinkUp(*name);
    Write32(record, kNicInfoLinkStatusOffset, link ? kLinkStatusUp : kLinkStatusDown);
    Write32(record, kNicInfoLineSpeedOffset,
            link ? LineSpeedCode(ReadSpeed(sysroot, *name).value_or(0)) : 0);
    return kOk;
  });
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiGetPhyNicRelation(Handle handle, void* record) {
  return Guarded([&] {
    if (record == nullptr) return kInvalidParameter;
    if (Read32(record, 0) != kRelationVersion) return kUnsupportedVersion;
    // Each Broadcom function carries one interface, so it serves the adapter of that handle.
    for (const auto& function : ListBroadcomFunctions(SysrootDirectory())) {
      if (InterfaceIndex(function.interface) != handle) continue;
      Write32(record, kRelationPhysicalHandleOffset, handle);
      Write32(record, kRelationAdapterHandleOffset, handle);
      return kOk;
    }
    return kInvalidPhysicalHandle;
  });
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiGet5706FwInfo(Handle handle, void* record) {
  return Guarded([&] { return BootCodeRecord(handle, record, k5706FwInfoVersion); });
}

LANPROBE_BMAPI_EXPORT ResultCode BmapiGet57710FwInfo(Handle handle, void* record) {
  return Guarded([&] { return BootCodeRecord(handle, record, k57710FwInfoVersion); });
}

// Every exported name has exactly the signature the interface binds to its ordinal.
#define LANPROBE_BMAPI_CHECK_SIGNATURE(ordinal, name, type) \
  static_assert(std::is_same_v<decltype(&::name), lanprobe::bmapi::type>, #name);
LANPROBE_BMAPI_OPERATIONS(LANPROBE_BMAPI_CHECK_SIGNATURE)
