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

/// Fills the revisions from ETHTOOL_GDRVINFO's fw_version (trimmed) as one driver writes it.
using FirmwareSplitter = void (*)(std::string_view fwVersion, FirmwareRevisions& out);

/// bnx2x: "[VPD ]bc x.y.z[ phy p.q]".
void SplitBnx2xFirmware(std::string_view fwVersion, FirmwareRevisions& out);
/// bnx2: "[VPD ]bc x.y.z[ NCSI|IPMI|UMP v]".
void SplitBnx2Firmware(std::string_view fwVersion, FirmwareRevisions& out);
/// tg3: "boot code[, management]" or "boot code NCSI|DASH|SMASH v…".
void SplitTg3Firmware(std::string_view fwVersion, FirmwareRevisions& out);
/// Any other driver: the whole text is the firmware.
void KeepWholeFirmware(std::string_view fwVersion, FirmwareRevisions& out);

/// Splits fw_version with `splitter`; erom_version is the expansion ROM's, whole.
FirmwareRevisions SplitFirmwareVersions(FirmwareSplitter splitter, std::string_view fwVersion,
                                        std::string_view eromVersion);

}  // namespace lanprobe::bmapi
