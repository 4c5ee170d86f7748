// The revisions inside a driver's firmware and expansion-ROM version texts.
#pragma once

#include <string>
#include <string_view>

namespace lanprobe::bmapi {

struct FirmwareRevisions {
  /// "bc" and the boot code version ("bc 7.10.4"): the component takes its second word.
  std::string bootCode1;
  /// What follows the boot code: bnx2x's PHY firmware, bnx2's management firmware.
  std::string bootCode2;
  /// The boot code (or the whole firmware text) on its own, for the classic record.
  std::string firmware;
  /// The management firmware that tg3 and bnx2 append ("ASFIPMI v6.25", "NCSI v1.5.18.0").
  std::string management;
  /// The expansion ROM (PXE) version, as the driver gives it.
  std::string pxe;
};

/// Splits ETHTOOL_GDRVINFO's fw_version and erom_version the way `driver` writes them:
/// bnx2x "[VPD ]bc x.y.z[ phy p.q]", bnx2 "[VPD ]bc x.y.z[ NCSI|IPMI|UMP v]",
/// tg3 "boot code[, management]" or "boot code NCSI|DASH|SMASH v…"; others whole.
FirmwareRevisions SplitFirmwareVersions(std::string_view driver, std::string_view fwVersion,
                                        std::string_view eromVersion);

}  // namespace lanprobe::bmapi
