// Splitting the drivers' firmware version texts into the revisions of the firmware records.
#include "firmware_versions.h"

#include <array>

namespace lanprobe::bmapi {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == ',')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == ',')) text.remove_suffix(1);
  return text;
}

// The position of `word` as a whole blank-separated word, or npos.
std::size_t FindWord(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const bool startsWord = at == 0 || text[at - 1] == ' ' || text[at - 1] == ',';
    const std::size_t end = at + word.size();
    const bool endsWord = end == text.size() || text[end] == ' ' || text[end] == ',';
    if (startsWord && endsWord) return at;
  }
  return std::string_view::npos;
}

// Boot code 1 as the records carry it: "bc" and the version, or nothing without a version.
std::string BootCodeText(std::string_view version) {
  return version.empty() ? std::string() : std::string("bc ").append(version);
}

std::string_view FirstWord(std::string_view text) {
  text = Trim(text);
  return text.substr(0, text.find_first_of(" ,"));
}

// "bc x.y.z" and what follows it, as bnx2 and bnx2x write them after an optional VPD version.
void SplitBootCodeText(std::string_view fw, FirmwareRevisions& out) {
  const std::size_t bc = FindWord(fw, "bc");
  std::string_view after = bc == std::string_view::npos ? Trim(fw) : Trim(fw.substr(bc + 2));
  const std::string_view version = FirstWord(after);
  out.bootCode1 = BootCodeText(version);
  out.firmware = std::string(version);
  after = Trim(after.substr(version.size()));
  out.bootCode2 = std::string(after);
}

}  // namespace

void SplitBnx2xFirmware(std::string_view fw, FirmwareRevisions& out) {
  SplitBootCodeText(fw, out);
  // bnx2x names its PHY firmware "phy p.q"; the revision is the version alone.
  if (out.bootCode2.starts_with("phy ")) out.bootCode2.erase(0, 4);
}

void SplitBnx2Firmware(std::string_view fw, FirmwareRevisions& out) {
  SplitBootCodeText(fw, out);
  out.management = out.bootCode2;
}

void SplitTg3Firmware(std::string_view fw, FirmwareRevisions& out) {
  // ASF/IPMI firmware follows ", "; APE firmware follows " NCSI v", " DASH v" or " SMASH v".
  std::size_t split = fw.find(", ");
  std::size_t skip = 2;
  if (split == std::string_view::npos) {
    for (const std::string_view kind : std::array<std::string_view, 3>{"NCSI", "DASH", "SMASH"}) {
      const std::size_t at = FindWord(fw, kind);
      if (at != std::string_view::npos && at < split) split = at;
    }
    skip = 0;
  }
  const std::string_view boot = Trim(fw.substr(0, split));
  out.firmware = std::string(boot);
  const std::size_t bc = FindWord(boot, "bc");
  out.bootCode1 =
      BootCodeText(FirstWord(bc == std::string_view::npos ? boot : boot.substr(bc + 2)));
  if (split != std::string_view::npos) out.management = std::string(Trim(fw.substr(split + skip)));
}

void KeepWholeFirmware(std::string_view fw, FirmwareRevisions& out) {
  out.firmware = std::string(fw);
  out.bootCode1 = BootCodeText(FirstWord(fw));
}

FirmwareRevisions SplitFirmwareVersions(FirmwareSplitter splitter, std::string_view fwVersion,
                                        std::string_view eromVersion) {
  FirmwareRevisions out;
  out.pxe = std::string(Trim(eromVersion));
  splitter(Trim(fwVersion), out);
  return out;
}

}  // namespace lanprobe::bmapi
