// BMAPI's opening and closing of the library and its suspension and resumption of a driver.
#include "tc/network/management_library/bmapi.h"

#include "common/clock.h"
#include "common/debug_log.h"
#include "tc/network/management_library/bmapi_calls.h"
#include "tc/network/management_library/bmapi_library.h"
#include "tc/network/management_library/bmapi_record.h"

namespace lanprobe {

namespace {

// 30 rounds of 1000 ms: ResumeDriver polls the link for at most about 30 s before the settle
// pause.
constexpr int kLinkWaitRounds = 30;
constexpr uint64_t kLinkPollMilliseconds = 1000;
// The link may report up before traffic flows; give it this much more.
constexpr uint64_t kLinkSettleMilliseconds = 5000;

}  // namespace

void BMAPI::Initialize() {
  DebugPrint("Hello from BMAPI::Initialize()\n");
  // A pointer lets the reference be formed after the try block, so only Bmapi() itself is guarded
  // and a BmapiInitialize failure raises its own caption.
  const BmapiLibrary* loaded = nullptr;
  try {
    loaded = &Bmapi();
  } catch (const MdaError& failure) {
    // Reported as the library's own "file not found", with the loader's reason.
    DebugPrint("%s: %s\n", failure.Caption().c_str(), failure.Detail().c_str());
    std::string detail(BmapiErrorText(bmapi::kDependentFileNotFound));
    detail.append(": ").append(failure.Detail());
    throw MdaError("Could not initialize BMAPI", std::move(detail), "");
  }
  const BmapiLibrary& library = *loaded;
  // Traced before initialising, so the version shows even when BmapiInitialize fails.
  LogBmapiVersion(library);
  const bmapi::ResultCode result = library.BmapiInitialize();
  if (result != bmapi::kOk) {
    DebugPrint("BmapiInitialize() return %u\n", result);
    ThrowBmapiFailure("Could not initialize BMAPI", result);
  }
  DebugPrint("  Bye from BMAPI::Initialize()\n");
}

void BMAPI::Uninitialize() {
  DebugPrint("Hello from BMAPI::Uninitialize()\n");
  try {
    // A nonzero result is only traced, so Uninitialize never lets an MdaError out.
    const bmapi::ResultCode result = Bmapi().BmapiUninitialize();
    if (result != bmapi::kOk) DebugPrint("BmapiUninitialize() return %u\n", result);
  } catch (const MdaError& failure) {
    // Never opened, so nothing to close.
    DebugPrint("%s: %s\n", failure.Caption().c_str(), failure.Detail().c_str());
  }
}

void BMAPI::SuspendDriver(bmapi::Handle handle) {
  DebugPrint("Hello from BMAPI::SuspendDriver()\n");
  // Unlike ResumeDriver, this raises on failure, so a caller can treat a normal return as a
  // suspended driver.
  const bmapi::ResultCode result = Bmapi().BmapiSuspendDriverEx(handle);
  if (result != bmapi::kOk) {
    DebugPrint("BmapiSuspendDriverEx() failed %u\n", result);
    ThrowBmapiFailure("Unable to suspend driver", result);
  }
  DebugPrint("BmapiSuspendDriverEx() succeeded\n");
}

void BMAPI::ResumeDriver(bmapi::Handle handle) {
  DebugPrint("Hello from BMAPI::ResumeDriver()\n");
  try {
    const BmapiLibrary& library = Bmapi();
    const bmapi::ResultCode result = library.BmapiResumeDriverEx(handle);
    // A failed resume is only traced; the link wait still runs and may use up all its rounds.
    if (result != bmapi::kOk) DebugPrint("BmapiResumeDriverEx() failed %u\n", result);
    BmapiRecord info(bmapi::kNicInfoSize, bmapi::kNicInfoVersion);
    for (int round = 0; round < kLinkWaitRounds; ++round) {
      // The sleep comes before each query, so even a link that is ready at once costs one second.
      SleepMilliseconds(kLinkPollMilliseconds);
      // The link is ready when the query succeeds, the status is anything but down and the speed
      // code is nonzero; a failed query only uses up a round.
      if (library.BmapiGetBRCMNicInfoEx(handle, info.data()) == bmapi::kOk &&
          info.U32(bmapi::kNicInfoLinkStatusOffset) != bmapi::kLinkStatusDown &&
          info.U32(bmapi::kNicInfoLineSpeedOffset) != 0) {
        break;
      }
    }
  } catch (const MdaError& failure) {
    // Any MdaError in the resume or the wait is traced and swallowed, and the settle pause below
    // still runs.
    DebugPrint("%s: %s\n", failure.Caption().c_str(), failure.Detail().c_str());
  }
  // Runs on every path, so ResumeDriver always takes at least 5 s plus 1 s per polled round.
  SleepMilliseconds(kLinkSettleMilliseconds);
  DebugPrint("  Bye from BMAPI::ResumeDriver()\n");
}

}  // namespace lanprobe
