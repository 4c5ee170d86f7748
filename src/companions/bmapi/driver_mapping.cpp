// The drivers table, and the line speed codes from what the kernel says about a link.
#include "driver_mapping.h"

#include <array>
#include <utility>

#include "contracts/bmapi_abi.h"

namespace lanprobe::bmapi {
namespace {

// A driver added later is one row here, above the last.
constexpr std::array kDrivers = {
    DriverRow{"bnx2x", kFamily57710, SplitBnx2xFirmware, &kKernelSelfTestNames},
    DriverRow{"bnx2", kFamily5706[0], SplitBnx2Firmware, &kKernelSelfTestNames},
    DriverRow{"tg3", kFamilyClassic, SplitTg3Firmware, &kKernelSelfTestNames},
    DriverRow{"", kFamilyClassic, KeepWholeFirmware, &kKernelSelfTestNames},
};

}  // namespace

std::span<const DriverRow> DriverRows() {
  return kDrivers;
}

// A linear scan with an exact, case-sensitive comparison. The first row whose name equals `driver`
// wins, and any name that no row holds falls through to the last row.
const DriverRow& DriverRowOf(std::string_view driver) {
  for (const auto& row : kDrivers) {
    if (row.driver == driver) return row;
  }
  // The last row must stay last. A row added below it would be returned for every unknown driver
  // in place of the catch-all row.
  return kDrivers.back();
}

uint32_t FamilyFromDriver(std::string_view driver) {
  return DriverRowOf(driver).family;
}

FirmwareRevisions SplitFirmwareVersions(std::string_view driver, std::string_view fwVersion,
                                        std::string_view eromVersion) {
  return SplitFirmwareVersions(DriverRowOf(driver).splitFirmware, fwVersion, eromVersion);
}

uint32_t LineSpeedCode(long long megabitsPerSecond) {
  // The match is exact, not a range. 25000 gives 8, but 24000 matches no entry.
  static constexpr std::array<std::pair<long long, uint32_t>, 15> kCodes = {{
      {10, 1},
      {100, 2},
      {1000, 3},
      {2500, 4},
      {5000, 5},
      {10000, 6},
      {20000, 7},
      {25000, 8},
      {40000, 9},
      {50000, 10},
      {56000, 11},
      {100000, 12},
      {200000, 13},
      {400000, 14},
      {800000, 15},
  }};
  // Zero and negative speeds stand for no link detected, and they give 0 before the table is
  // searched.
  if (megabitsPerSecond <= 0) return 0;
  for (const auto& [speed, code] : kCodes) {
    if (speed == megabitsPerSecond) return code;
  }
  // A detected speed outside the table, such as 2000, gives 255 and stays distinct from 0.
  return 255;
}

}  // namespace lanprobe::bmapi
