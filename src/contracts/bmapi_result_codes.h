// The management library's result codes: the ones either side names, and the text the
// library documents for each code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace lanprobe::bmapi {

using ResultCode = uint32_t;

// The codes are sparse (0, 3 to 5, 11, 28, 51 and so on), so a code is never an index into
// kResultTexts. Only the codes that the component or the library tests for by name get a constant;
// every other code appears only as a bare number in a table row. To name another one, add a
// constant here and put it in that code's existing row, leaving the row where it is.
inline constexpr ResultCode kOk = 0;
// Its row reads "Memory buffer too short".
inline constexpr ResultCode kBufferTooShort = 3;
// Distinct from kInvalidPhysicalHandle (11): this row's text is "Invalid handle", while 11 speaks
// of a physical NIC handle.
inline constexpr ResultCode kInvalidHandle = 4;
// The text covers the whole call, "One or more of parameters are invalid", so it does not say
// which argument was refused.
inline constexpr ResultCode kInvalidParameter = 5;
// The physical-NIC variant of kInvalidHandle, with its own text "An invalid physical NIC handle is
// used".
inline constexpr ResultCode kInvalidPhysicalHandle = 11;
// Its row reads "Failed to communicate with driver".
inline constexpr ResultCode kDriverUnreachable = 28;
// Its row reads "NIC not found".
inline constexpr ResultCode kNicNotFound = 51;
// The text, with its double blank, names a data structure's version, which matches the version
// numbers the interface header pairs with each record size (kNicInfoVersion and the like).
inline constexpr ResultCode kUnsupportedVersion = 54;
// Its row reads "EEPROM of the NIC is  corrupted", double blank included.
inline constexpr ResultCode kEepromCorrupted = 58;
// The text ends "Try later.", so this code describes a passing condition and not a broken adapter.
inline constexpr ResultCode kAdapterBusy = 63;
// Codes 65 to 69 are consecutive and carry the failure texts of the register, MII, memory,
// interrupt and CPU tests. For example, 68 reads "Test interrupt failed", word order as written.
inline constexpr ResultCode kRegisterTestFailed = 65;
inline constexpr ResultCode kMiiTestFailed = 66;
inline constexpr ResultCode kMemoryTestFailed = 67;
inline constexpr ResultCode kInterruptTestFailed = 68;
inline constexpr ResultCode kCpuTestFailed = 69;
// Its text starts with a lower-case letter ("loopback test failed"), unlike its neighbours. Hosts
// match the exact text, so keep the case as it is.
inline constexpr ResultCode kLoopbackTestFailed = 78;
// Although the name says test, the row for 81 reads "ASF reset failed". The other ASF timer
// failures, 82 to 89, have no constant.
inline constexpr ResultCode kAsfTestFailed = 81;
/// The library itself (or a file it needs) could not be loaded.
inline constexpr ResultCode kDependentFileNotFound = 128;
/// "user does not have access right"
inline constexpr ResultCode kNoAccessRight = 129;
/// "the requested feature is not available for the device"
inline constexpr ResultCode kFeatureNotAvailable = 200;
// Above 127 the table skips ranges: no row exists for 132 to 199, 206 to 214, or 225 and 226. A
// search for such a code finds no text.
inline constexpr ResultCode kLedTestFailed = 205;

// Pairs one code with its documented text. The string_view fields point at string literals, which
// have static storage, so every row stays valid for the whole program and owns no copy.
struct ResultText {
  // Unique across the table and strictly ascending, as ResultTextsSortedByCode checks.
  ResultCode code;
  // The text exactly as documented, because matching is on the literal. "Service control manager
  // is  locked" keeps its two blanks.
  std::string_view text;
};

/// Every documented code with its text, misspellings and double blanks included: hosts and
/// catalogs match on them. In the order of the codes.
inline constexpr ResultText kResultTexts[] = {
    {kOk, "BMAPI OK"},
    {1, "Memory allocation failed"},
    {2, "Read configuration failed"},
    {kBufferTooShort, "Memory buffer too short"},
    {kInvalidHandle, "Invalid handle"},
    {kInvalidParameter, "One or more of parameters are invalid"},
    {6, "Platform not supported"},
    {7, "Driver returned data is not correct"},
    {8, "Internal data error"},
    {9, "Initialize COM failed"},
    {10, "Each team must have at least on team member and an standby adapter or two team members"},
    {kInvalidPhysicalHandle, "An invalid physical NIC handle is used"},
    {12, "The team name is empty or has leading space"},
    {13,
     "All adapters of the same driver class must be either all assigned to teams or all "
     "unassigned"},
    {14,
     "All physical adapters in the team MUST be able to do VLAN tag. Currently, only BMAPI_ALTEON "
     "and BMAPI_BRCM5700 can suppoort VLAN"},
    {15, "Intermediate or miniport driver not installed"},
    {16, "Write registry failed"},
    {17, "Reboot machine before add adapter"},
    {18, "Load external help library failed"},
    {19, "Configure system error"},
    {20, "Driver is not loaded"},
    {21, "DeviceIoControl() failed"},
    {22, "Binding is not completed"},
    {23, "Service is installed, users may need to reboot machine"},
    {24, "Service is marked to delete, users may need to reboot machine"},
    {25, "Unable to create service"},
    {26, "Unable to delete service"},
    {27, "RemoveRouteFromNETBIOS() failed"},
    {kDriverUnreachable, "Failed to communicate with driver"},
    {29, "The other function should be called before this function can be called"},
    {30, "Invalid team ID"},
    {31, "Update configuration failed"},
    {32, "The version of driver is not supported by BMAPI"},
    {33, "No MAC address configured"},
    {34, "No virtual adapter configured for the team"},
    {35, "No write access right"},
    {36, "The NIC is not supported"},
    {37, "Stand by adapter is not supported for the team type"},
    {38, "Failed to lock network configuration in Win2000"},
    {39, "Applications did not call BmapiInitialize()"},
    {40, "Initializeation for event feature failed"},
    {41, "Applications submit duplicate team name when calling BmapiApplyLBFOCfg"},
    {42,
     "Applications submit  duplicate physical NIC in  team configuration when  calling "
     "BmapiApplyLBFOCfg"},
    {43,
     "Applications submit more  than one virtual adapter  for a team and one or more  virtual "
     "adapter doesn't have  a VLAN name when calling  BmapiApplyLBFOCfg"},
    {44, "Applications submit  duplicate VLAN name in a  team when calling  BmapiApplyLBFOCfg"},
    {45, "Applications submit  duplicate VLAN ID in a  team when calling  BmapiApplyLBFOCfg"},
    {46,
     "Application submit invalid  VLAN ID when calling  BmapiApplyLBFOCfg. Valid  VLAN ID could be "
     "from 0 to  4094."},
    {47,
     "We only support up to  BMAPI_MAXIMUM_MEMBERS_VIR_TEAM - 1  tagged VLANs plus one  optional "
     "untagged VLAN"},
    {48, "Too many physical NICs in  a team"},
    {49, "Too many virtual NICs in  a team"},
    {50, "Applications submit  duplicate team ID when  calling BmapiApplyLBFOCfg"},
    {kNicNotFound, "NIC not found"},
    {52, "NIC is not in the team"},
    {53, "Service control manager is  locked"},
    {kUnsupportedVersion, "Unsupported version for  the data structure"},
    {55, "Unsupported IOCTL"},
    {56, "The NIC is not capable of  ASF feature"},
    {57, "The NIC is not configured  for ASF"},
    {kEepromCorrupted, "EEPROM of the NIC is  corrupted"},
    {59, "Read EEPROM failed"},
    {60, "ASF table in NIC is  corrupted"},
    {61, "Failed to suspend driver  or NIC"},
    {62, "Obsolete"},
    {kAdapterBusy, "Failed to gain exclusive  access to a NIC. Try later."},
    {64, "Driver not suspended"},
    {kRegisterTestFailed, "Register test failed"},
    {kMiiTestFailed, "MII register test failed"},
    {kMemoryTestFailed, "Memory test failed"},
    {kInterruptTestFailed, "Test interrupt failed"},
    {kCpuTestFailed, "CPU test failed"},
    {70, "Unable to reset RX CPU"},
    {71, "Unable to reset TX CPU"},
    {72, "RX CPU test failed"},
    {73, "TX CPU test failed"},
    {74, "Resume driver failed"},
    {75, "Unable to get service name"},
    {76, "Unable to load intermediate driver"},
    {77, "Unable to set packet filter"},
    {kLoopbackTestFailed, "loopback test failed"},
    {79, "Application did not call  BmapiInitDiag() with  successful return"},
    {80, "Write EEPROM failed"},
    {kAsfTestFailed, "ASF reset failed"},
    {82, "ASF RXCPU event failed"},
    {83, "ASF TXCPU event failed  ASF poll timer failed"},
    {84, "ASF poll timer failed"},
    {85, "ASF ATTN loc failed"},
    {86, "ASF heartbeat timer failed"},
    {87, "ASF poll legacy timer failed"},
    {88, "ASF retransmit timer failed"},
    {89, "ASF watchdog timer failed"},
    {90, "ASF timestamp counter is not  counting"},
    {91, "No priviledge to write  EEPROM"},
    {92, "Firmware is not loaded"},
    {93, "No priviledge to read  EEPROM"},
    {94, "No system UUID found"},
    {95, "No ASF tables found"},
    {96, "Unsupported firmware version"},
    {97, "Offset or length must be at  32-bit alignment"},
    {98, "Read register failed"},
    {99, "Write register failed"},
    {100, "No priviledge to read NIC  memory"},
    {101, "Read NIC memory failed"},
    {102, "No priviledge to write NIC  memory"},
    {103, "Write NIC memory failed"},
    {104, "Create lock fialed"},
    {105, "Read PCI configuration"},
    {106, "File open failed"},
    {107, "Map memory failed"},
    {108,
     "Can not find IP information  for an adapter, could be  driver is not loaded or  no IP bind "
     "to the adapter"},
    {109, "NetworkTest init failed  no IP protocol???"},
    {110, "NetworkTest configure test  failed"},
    {111, "Adapter has no valid IP"},
    {112, "Bind to adapter failed"},
    {113, "Invalid destination address"},
    {114, "Send packet failed"},
    {115, "Receive packet failed"},
    {116, "No response received"},
    {117, "Unsupported team type  changed"},
    {118, "Invalis physical NICs for  turbo teaming"},
    {119, "The OS is not supported by  turbo teaming"},
    {120, "No TT can be in BASP team"},
    {121, "The NIC does not support TT"},
    {122, "Configure Turbo Team failed"},
    {123, "Unsupported team type"},
    {124, "The driver does not support  TT"},
    {125, "PHY is off"},
    {126, "No link for loopback test"},
    {127, "The API is now obsolete"},
    {kDependentFileNotFound, "dependent file is not found"},
    {kNoAccessRight, "user does not have access right"},
    {130, "failed to connect to service control manager"},
    {131, "the driver is not supported"},
    {kFeatureNotAvailable, "the requested feature is not available for the device"},
    {201, "reboot machine is required to recover from the failure"},
    {202, "failed to restart a device"},
    {203, "failed to create a device"},
    {204, "failed to find an installed device. Could be driver is not installed yet"},
    {kLedTestFailed, "LED test failed"},
    {215, "unsupported address type"},
    {216, "duplicate address"},
    {217, "probe packet is not supported"},
    {218, "no target IP configured for Probe Packet feature"},
    {219, "no IP configured for physical NIC for Probe Packet feature"},
    {220, "cable diagnostic test failed"},
    {221, "fail to create thread"},
    {222, "a diagnostics is running already"},
    {223, "no pending diagnostics"},
    {224, "fail to stop diagnostics"},
    {227, "ASF mailbox is not found"},
    {228, "invalid ASF mailbox number"},
};

// Evaluated at compile time by the static_assert below. Each adjacent pair of rows is compared, so
// a single misplaced row anywhere fails the check.
constexpr bool ResultTextsSortedByCode() {
  // Starting at 1 means a table of zero or one row passes. Each step compares row i-1 with row i.
  for (std::size_t i = 1; i < std::size(kResultTexts); ++i) {
    // Using >= rejects a duplicate code as well as a descending pair. A second row for 62 placed
    // right after 62 fails here.
    if (kResultTexts[i - 1].code >= kResultTexts[i].code) return false;
  }
  // Reached only when every pair ascends strictly.
  return true;
}
// A new row must go at its code's place: a row for 140 would sit between 131 and 200. Appending it
// at the end breaks the build.
static_assert(ResultTextsSortedByCode(), "the table is searched by halves");

}  // namespace lanprobe::bmapi
