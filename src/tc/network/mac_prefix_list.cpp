// The walk over a MAC prefix list file.
#include "tc/network/mac_prefix_list.h"

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/xml_object.h"
#include "common/xml_query.h"

namespace lanprobe {

std::string MacPrefixListPath(const std::string& directory, const MacPrefixListFormat& format) {
  return directory + "/" + format.fileName;
}

bool MatchMacPrefixList(const std::string& path, const MacPrefixListFormat& format,
                        const std::string& macAddress) {
  XmlObject list;
  try {
    // A load failure raises before the address is examined, so a missing list is reported ahead of
    // a malformed address.
    if (!list.LoadFile(path)) throw MdaError("File not found", path, "");
  } catch (const ParseError& error) {
    // A list that does not parse has no usable root either; the detail says where and why.
    throw MdaError("Maclist tag not found", path + ": " + error.what(), "");
  }
  // A nonzero NameIs result counts as the wrong root and is reported with the same caption as an
  // unparsable file.
  if (list.NameIs(format.rootName) != 0) throw MdaError("Maclist tag not found", "", "");
  if (macAddress.size() < kMinMacPrefixLength) throw MdaError("Invalid MAC format", "", "");

  // Only the leading compareLength characters take part; for the range list (6),
  // "00-1A-2B-3C-4D-5E" becomes "00-1A-".
  const std::string_view address = std::string_view(macAddress).substr(0, format.compareLength);
  for (const XmlObject* entry : Select(list, format.entryName)) {
    const std::string& prefix = entry->value;
    // A short entry raises only if the walk reaches it, so a match earlier in the file returns
    // first.
    if (prefix.size() < kMinMacPrefixLength) throw MdaError("Invalid MAC format", path, "");
    DebugPrint("mac=%s actulmac=%s\n", prefix.c_str(), macAddress.c_str());
    // An entry of at least 8 but fewer than compareLength characters is skipped; for example,
    // "00-1A-2B" never matches the bad list's 12.
    if (prefix.size() >= format.compareLength &&
        std::string_view(prefix).substr(0, format.compareLength) == address) {
      DebugPrint("matched mac=%s actulmac=%s\n", prefix.c_str(), macAddress.c_str());
      return true;
    }
  }
  return false;
}

}  // namespace lanprobe
