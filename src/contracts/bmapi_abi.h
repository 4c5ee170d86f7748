// The management library's interface: each operation's ordinal, exported name and signature.
#pragma once

// Types only, no platform header: the component and the libraries that implement this
// interface (ours for Linux, the scripted stand-in of the tests) include it alike.
// ELF has no ordinals, so each ordinal is bound to an exported C name here, once.
#include <cstdint>

#include "contracts/bmapi_result_codes.h"

namespace lanprobe::bmapi {

using Handle = uint32_t;

// Record layouts (little-endian; byte offsets of the fields the component reads).
inline constexpr uint32_t kNicInfoSize = 196;
inline constexpr uint32_t kNicInfoVersion = 10;
inline constexpr uint32_t kNicInfoLineSpeedOffset = 84;
inline constexpr uint32_t kNicInfoLinkStatusOffset = 92;
inline constexpr uint32_t kLinkStatusUp = 4;
inline constexpr uint32_t kLinkStatusDown = 5;

inline constexpr uint32_t kPhyNicVersion = 14;
inline constexpr uint32_t kPhyNicFamilyOffset = 8;
/// Size of the physical-NIC record as this interface defines it (the library's size).
inline constexpr uint32_t kPhyNicSize = 64;
inline constexpr uint32_t kFamily5706[] = {4, 101};
inline constexpr uint32_t kFamily57710 = 5;

inline constexpr uint32_t kPhyNicListEntrySize = 420;
inline constexpr uint32_t kPhyNicListHandleOffset = 4;

inline constexpr uint32_t kRelationSize = 32;
inline constexpr uint32_t kRelationVersion = 3;
inline constexpr uint32_t kRelationAdapterHandleOffset = 16;

inline constexpr uint32_t kFirmwareInfoSize = 612;
inline constexpr uint32_t kFirmwareInfoVersion = 6;
inline constexpr uint32_t kFirmwareRevisionOffset = 516;
inline constexpr uint32_t kFirmwarePxeOffset = 532;

/// The 57710 (version 3) and 5706 (version 5) firmware records share one layout.
inline constexpr uint32_t kBootCodeInfoSize = 52;
inline constexpr uint32_t k57710FwInfoVersion = 3;
inline constexpr uint32_t k5706FwInfoVersion = 5;
inline constexpr uint32_t kBootCode1Offset = 4;
inline constexpr uint32_t kBootCode2Offset = 20;
inline constexpr uint32_t kBootCodePxeOffset = 36;
inline constexpr uint32_t kBootCodeStringSize = 16;

inline constexpr uint32_t kAsfTableSize = 1604;
inline constexpr uint32_t kAsfRevisionOffset = 1576;

inline constexpr uint32_t kPhyLoopbackBufferSize = 200;

extern "C" {
// Ordinal 1 (the version query) returns nothing; every other operation a result code.
using GetVersionFn = void (*)(uint32_t* major, uint32_t* minor, uint32_t* build);
using NoArgumentFn = ResultCode (*)();
using CountFn = ResultCode (*)(uint32_t* count);
using PhyNicListFn = ResultCode (*)(void* buffer, uint32_t entries);
using HandleFn = ResultCode (*)(Handle handle);
using HandleRecordFn = ResultCode (*)(Handle handle, void* record);
using HandleWordFn = ResultCode (*)(Handle handle, uint16_t value);
using PhyLoopbackWithDataFn = ResultCode (*)(Handle handle, uint16_t type, void* buffer);
using HandleByNameFn = ResultCode (*)(const char* interfaceName, Handle* handle);
}

/// One row per operation: ordinal, the exported C name, and the signature the name has.
/// The unnamed ordinals 1, 24 and 90 are named after what they do.
#define LANPROBE_BMAPI_OPERATIONS(X)                         \
  X(1, BmapiGetVersion, GetVersionFn)                        \
  X(2, BmapiInitialize, NoArgumentFn)                        \
  X(3, BmapiUninitialize, NoArgumentFn)                      \
  X(4, BmapiGetNumPhyNic, CountFn)                           \
  X(5, BmapiGetAllPhyNic, PhyNicListFn)                      \
  X(24, BmapiTestPhyLoopBackWithData, PhyLoopbackWithDataFn) \
  X(43, BmapiGetHandleByServiceName, HandleByNameFn)         \
  X(47, BmapiInitDiag, HandleFn)                             \
  X(48, BmapiUnInitDiag, HandleFn)                           \
  X(51, BmapiGetPhyNic, HandleRecordFn)                      \
  X(52, BmapiGetASFTable, HandleRecordFn)                    \
  X(55, BmapiTestControlRegistersEx, HandleFn)               \
  X(56, BmapiTestMIIRegistersEx, HandleFn)                   \
  X(57, BmapiTestEEPROMEx, HandleFn)                         \
  X(58, BmapiTestInternalMemoryEx, HandleFn)                 \
  X(59, BmapiTestInterruptEx, HandleFn)                      \
  X(60, BmapiTestLoopBackEx, HandleWordFn)                   \
  X(61, BmapiTestCPUEx, HandleFn)                            \
  X(62, BmapiTestLEDsEx, HandleWordFn)                       \
  X(63, BmapiSuspendDriverEx, HandleFn)                      \
  X(64, BmapiResumeDriverEx, HandleFn)                       \
  X(65, BmapiGetFirmwareInfo, HandleRecordFn)                \
  X(66, BmapiTestASF, HandleFn)                              \
  X(77, BmapiGetBRCMNicInfoEx, HandleRecordFn)               \
  X(90, BmapiGetPhyNicRelation, HandleRecordFn)              \
  X(104, BmapiGet5706FwInfo, HandleRecordFn)                 \
  X(116, BmapiGet57710FwInfo, HandleRecordFn)

/// The library's file name, looked for first in the component's own directory.
inline constexpr const char* kLibraryFileName = "libbmapi.so";

}  // namespace lanprobe::bmapi
