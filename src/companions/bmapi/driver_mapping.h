// What the library knows of each driver, one row per driver, and the line speed codes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "firmware_versions.h"
#include "self_test_table.h"

namespace lanprobe::bmapi {

/// Family code of any adapter that is neither a 5706 nor a 57710 (tg3, bnxt_en, others).
inline constexpr uint32_t kFamilyClassic = 1;

/// One driver as the library sees it: the family its adapters report, how it writes its
/// firmware version text, and how it names its self-tests.
struct DriverRow {
  std::string_view driver;  ///< the kernel's driver name; empty in the row of every other
  uint32_t family;
  FirmwareSplitter splitFirmware;
  const SelfTestVocabulary* selfTestNames;
};

/// Every driver the library tells apart, then the row of every other driver.
std::span<const DriverRow> DriverRows();

/// The row of `driver` (exact name), or the row of every other driver.
const DriverRow& DriverRowOf(std::string_view driver);

/// bnx2 → 5706 family (4), bnx2x → 57710 family (5), every other driver → classic.
uint32_t FamilyFromDriver(std::string_view driver);

/// Splits ETHTOOL_GDRVINFO's fw_version and erom_version the way `driver` writes them:
/// bnx2x "[VPD ]bc x.y.z[ phy p.q]", bnx2 "[VPD ]bc x.y.z[ NCSI|IPMI|UMP v]",
/// tg3 "boot code[, management]" or "boot code NCSI|DASH|SMASH v…"; others whole.
FirmwareRevisions SplitFirmwareVersions(std::string_view driver, std::string_view fwVersion,
                                        std::string_view eromVersion);

/// Line speed code of a speed in Mbit/s: 0 for none detected (unknown, zero or negative),
/// 1/2/3 for 10/100/1000, and for faster links 4 (2.5G), 5 (5G), 6 (10G), 7 (20G), 8 (25G),
/// 9 (40G), 10 (50G), 11 (56G), 12 (100G), 13 (200G), 14 (400G), 15 (800G); any other
/// detected speed is 255.
uint32_t LineSpeedCode(long long megabitsPerSecond);

}  // namespace lanprobe::bmapi
