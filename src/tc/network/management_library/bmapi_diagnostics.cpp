// BMAPI's diagnostics: one library test with the driver prepared for it and restored after it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "tc/network/management_library/bmapi.h"
#include "tc/network/management_library/bmapi_calls.h"
#include "tc/network/management_library/bmapi_library.h"
#include "tc/network/management_library/bmapi_record.h"
#include "tc/network/network_device.h"

namespace lanprobe {

namespace {

// The test numbers callers pass to RunDiagnostics; both its preparation switch and RunTest's
// switch use them, so a new test needs a case in each.
enum DiagnosticNumber : uint16_t {
  kRegisters = 0,
  kMiiRegisters = 1,
  kEeprom = 2,
  kInternalMemory = 3,
  kInterrupt = 4,
  kExternalLoopback = 5,
  kPhysicalLoopback = 6,
  kLoopbackType3 = 7,
  kCpu = 8,
  kLeds = 9,
  kAsf = 10,
  kLink = 11,
  kInternalMemory2 = 12,
  kSpeed = 13,
};

// Copied into a zero-filled buffer for the 5706-family phy loopback; the rest of the buffer stays
// zero.
constexpr const char* kPhyLoopbackText = "String Passed to the Phy LoopBack Test";

// External (5) maps to 0 and type 3 (7) to 3, while physical (6) and every other number map to 1;
// only the loopback cases use the result.
uint16_t LoopbackType(uint16_t testNumber) {
  if (testNumber == kExternalLoopback) return 0;
  if (testNumber == kLoopbackType3) return 3;
  return 1;
}

/// Passes on 0; otherwise traces `failLine` and raises `caption` with the code's text.
void Verdict(bmapi::ResultCode result, const char* passLine, const char* failLine,
             const char* caption) {
  // passLine is printed through "%s", so a '%' in it is not read as a format.
  if (result == bmapi::kOk) {
    DebugPrint("%s", passLine);
    return;
  }
  // failLine is itself the format and must take exactly one %u for the code.
  DebugPrint(failLine, result);
  ThrowBmapiFailure(caption, result);
}

/// The NIC information record of `handle`; raises when the library cannot give it.
BmapiRecord NicInfo(const BmapiLibrary& library, bmapi::Handle handle) {
  // Each call makes a fresh record; U32 then reads fields at the library's offsets.
  BmapiRecord info(bmapi::kNicInfoSize, bmapi::kNicInfoVersion);
  const bmapi::ResultCode result = library.BmapiGetBRCMNicInfoEx(handle, info.data());
  if (result != bmapi::kOk) {
    DebugPrint("BmapiGetBRCMNicInfoEx() failed %u\n", result);
    ThrowBmapiFailure("Unable to get nic physical characteristics", result);
  }
  DebugPrint("BmapiGetBRCMNicInfoEx() returned OK\n");
  return info;
}

/// Mbit/s of a line speed code: 1 to 3 are 10, 100 and 1000; our library reports faster
/// links as 4 to 15 (2.5 to 800 Gbit/s). Speeds beyond 16 bits read 65535, codes the
/// library has not documented 0.
uint16_t SpeedInMbits(uint32_t code) {
  // Indexed by the code: 3 gives 1000, 9 gives 40000, and 12 gives 100000, which is clamped to
  // 65535.
  static constexpr uint32_t kMbits[] = {0,     10,    100,   1000,  2500,   5000,   10000,  20000,
                                        25000, 40000, 50000, 56000, 100000, 200000, 400000, 800000};
  if (code >= std::size(kMbits)) return 0;
  return static_cast<uint16_t>(std::min<uint32_t>(kMbits[code], UINT16_MAX));
}

void RunTest(const BmapiLibrary& library, bmapi::Handle handle, uint16_t testNumber,
             uint16_t loopbackType, uint16_t* value) {
  // Each case returns after a pass or raises through Verdict or ThrowBmapiFailure; none falls into
  // the next case.
  switch (testNumber) {
    case kRegisters:
      return Verdict(library.BmapiTestControlRegistersEx(handle),
                     "BmapiTestControlRegistersEx() pass\n",
                     "BmapiTestControlRegistersEx() failed %u\n", "Register test failed");
    case kMiiRegisters:
      return Verdict(library.BmapiTestMIIRegistersEx(handle), "BmapiTestMIIRegistersEx() pass\n",
                     "BmapiTestMIIRegistersEx() failed %u\n", "MII register test failed");
    case kEeprom:
      return Verdict(library.BmapiTestEEPROMEx(handle), "BmapiTestEEPROMEx() pass\n",
                     "BmapiTestEEPROMEx() failed %u\n", "EEPROM test failed");
    case kInternalMemory:
    // Both memory numbers run the same library test.
    case kInternalMemory2:
      return Verdict(library.BmapiTestInternalMemoryEx(handle),
                     "BmapiTestInternalMemoryEx() pass\n",
                     "BmapiTestInternalMemoryEx() failed %u\n", "Internal memory test failed");
    case kInterrupt:
      return Verdict(library.BmapiTestInterruptEx(handle), "BmapiTestInterruptEx() pass\n",
                     "BmapiTestInterruptEx() failed %u\n", "Interrupt test failed");
    case kExternalLoopback:
    case kLoopbackType3: {
      DebugPrint("Calling BmapiTestLoopBackEx()\n");
      // loopbackType is 0 for external and 3 for type 3, so one call serves both numbers; the
      // trace says EXT for either.
      const bmapi::ResultCode result = library.BmapiTestLoopBackEx(handle, loopbackType);
      if (result == bmapi::kOk) {
        DebugPrint("BmapiTestLoopBackEx() EXT pass\n");
        return;
      }
      DebugPrint("BmapiTestLoopBackEx() EXT failed %u, testno=%d\n", result, loopbackType);
      ThrowBmapiFailure("Loopback test failed", result);
    }
    case kPhysicalLoopback: {
      DebugPrint("Calling BmapiTestLoopBackEx()\n");
      bmapi::ResultCode result = bmapi::kOk;
      // 5706-family adapters get the data-carrying phy call; all others use the same call as the
      // external test with type 1.
      if (IsBmapi5706Family(handle)) {
        char buffer[bmapi::kPhyLoopbackBufferSize] = {};
        std::memcpy(buffer, kPhyLoopbackText, std::strlen(kPhyLoopbackText));
        result = library.BmapiTestPhyLoopBackWithData(handle, loopbackType, buffer);
      } else {
        result = library.BmapiTestLoopBackEx(handle, loopbackType);
      }
      if (result == bmapi::kOk) {
        DebugPrint("Physical Loopback test pass\n");
        return;
      }
      DebugPrint("Physical Loopback failed %u, testno=%d\n", result, loopbackType);
      ThrowBmapiFailure("Loopback test failed", result);
    }
    case kCpu:
      return Verdict(library.BmapiTestCPUEx(handle), "BmapiTestCPUEx() pass\n",
                     "BmapiTestCPUEx() failed %u\n", "CPU test failed");
    case kLeds:
      // The caller's value is the LED argument, and a null value passes 0.
      return Verdict(library.BmapiTestLEDsEx(handle, value != nullptr ? *value : 0),
                     "BmapiTestLEDsEx() pass\n", "BmapiTestLEDsEx() failed %u\n",
                     "LED test failed");
    case kAsf:
      return Verdict(library.BmapiTestASF(handle), "BmapiTestASF() pass\n",
                     "BmapiTestASF() failed %u\n", "ASF test failed");
    case kLink: {
      // The status must be exactly up here, while ResumeDriver's wait only needed it not to be
      // down.
      const uint32_t status = NicInfo(library, handle).U32(bmapi::kNicInfoLinkStatusOffset);
      DebugPrint("bcmInfo.brcm_info.link_status = %d \n", static_cast<int>(status));
      if (status != bmapi::kLinkStatusUp) throw MdaError("Did not detect an active link", "", "");
      return;
    }
    case kSpeed: {
      const uint32_t code = NicInfo(library, handle).U32(bmapi::kNicInfoLineSpeedOffset);
      DebugPrint("bcmInfo.brcm_info.line_speed = %d\n", static_cast<int>(code));
      // Code 0 means no speed; value is written only on success and only when it is non-null.
      if (code == 0) throw MdaError("Unable to detect link speed", "", "");
      if (value != nullptr) *value = SpeedInMbits(code);
      return;
    }
    default:
      // An unknown number is traced but not raised, so RunDiagnostics returns normally without any
      // test having run.
      DebugPrint("Unsupported BMAPI test %u\n", static_cast<unsigned>(testNumber));
      return;
  }
}

}  // namespace

void BMAPI::RunDiagnostics(uint16_t testNumber, uint16_t* value) {
  DebugPrint("Hello from BMAPI::RunDiagnostics()\n");
  // The library and handle are obtained before the try, so a failure here raises without any
  // restore, since nothing has changed yet.
  const BmapiLibrary& library = Bmapi();
  const uint16_t loopbackType = LoopbackType(testNumber);
  bmapi::Handle handle = 0;
  GetBmapiHandle(device_->interfaceId().c_str(), &handle);

  // Set only after a suspend succeeds, so a failed suspend never leads to a resume.
  bool suspended = false;
  // Whatever happened from diagnostic mode on, the driver runs again and diagnostic mode
  // ends, even when entering it failed.
  const auto restore = [&] {
    if (suspended) {
      const bmapi::ResultCode result = library.BmapiResumeDriverEx(handle);
      if (result != bmapi::kOk) {
        DebugPrint("BmapiResumeDriverEx() failed %u\n", result);
        // ResumeDriver resumes again and waits for the link; it does not raise, so it cannot
        // replace an exception that is being rethrown.
        ResumeDriver(handle);
      }
    }
    // Called even when BmapiInitDiag failed; a failure here is only traced.
    const bmapi::ResultCode result = library.BmapiUnInitDiag(handle);
    if (result != bmapi::kOk) DebugPrint("BmapiUnInitDiag() failed %u\n", result);
  };

  try {
    const bmapi::ResultCode result = library.BmapiInitDiag(handle);
    if (result != bmapi::kOk) {
      DebugPrint("BmapiInitDiag() failed %u\n", result);
      ThrowBmapiFailure("Could not initialize BMAPI diag", result);
    }
    DebugPrint("BmapiInitDiag() succeeded\n");

    // Register, memory, CPU, LED, ASF and interrupt tests suspend the driver; the link and speed
    // tests resume it and wait for the link.
    switch (testNumber) {
      case kRegisters:
      case kMiiRegisters:
      case kInternalMemory:
      case kCpu:
      case kLeds:
      case kAsf:
      case kInternalMemory2:
        SuspendDriver(handle);
        suspended = true;
        break;
      // Does the same as SuspendDriver inline and raises the same caption.
      case kInterrupt: {
        const bmapi::ResultCode suspend = library.BmapiSuspendDriverEx(handle);
        if (suspend != bmapi::kOk) {
          DebugPrint("BmapiSuspendDriverEx() failed %u\n", suspend);
          ThrowBmapiFailure("Unable to suspend driver", suspend);
        }
        suspended = true;
        DebugPrint("BmapiSuspendDriverEx() succeeded\n");
        break;
      }
      case kExternalLoopback:
      case kPhysicalLoopback:
      case kLoopbackType3:
        // 5706-family loopbacks run with the driver suspended, while other families resume it and
        // wait up to about 35 s before the test.
        if (IsBmapi5706Family(handle)) {
          SuspendDriver(handle);
          suspended = true;
        } else {
          ResumeDriver(handle);
        }
        break;
      case kLink:
      case kSpeed:
        ResumeDriver(handle);
        break;
      // Unknown numbers get no preparation and reach RunTest's default case.
      default:
        break;
    }

    DebugPrint("About to make test specific calls\n");
    RunTest(library, handle, testNumber, loopbackType, value);
  } catch (...) {
    // Any exception, MdaError or not, restores the driver and leaves diagnostic mode before it is
    // rethrown unchanged.
    restore();
    throw;
  }
  DebugPrint("Bmapi test call succeeded\n");
  // On success, the same restore runs as after a failure.
  restore();
  DebugPrint("  Bye from BMAPI::RunDiagnostics()\n");
}

}  // namespace lanprobe
