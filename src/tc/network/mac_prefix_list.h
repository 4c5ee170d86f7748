// The MAC prefix lists of the range and bad-address tests, and the walk that
// compares an adapter's address with their entries.
#pragma once

#include <cstddef>
#include <string>

namespace lanprobe {

/// What tells one prefix list from another.
struct MacPrefixListFormat {
  const char* fileName;   ///< in the write directory
  const char* rootName;   ///< required root element
  const char* entryName;  ///< one entry per element of this name, its text the prefix
  size_t compareLength;   ///< leading characters of entry and address that must agree
};

/// The maker's assigned ranges: only the first two byte pairs and the hyphen after them count.
inline constexpr MacPrefixListFormat kMacRangeList{"macrange.xml", "maclist", "mac", 6};
/// Known bad addresses: the first four byte pairs and the hyphen after them count.
inline constexpr MacPrefixListFormat kBadMacList{"mallist.xml", "mallist", "mal", 12};

/// Entries and addresses shorter than this are malformed.
inline constexpr size_t kMinMacPrefixLength = 8;

/// `directory` + "/" + the list's file name.
std::string MacPrefixListPath(const std::string& directory, const MacPrefixListFormat& format);

/// Loads the list at `path` and walks its entries in document order; true at the
/// first entry whose leading compareLength characters equal those of
/// `macAddress` (case-sensitive; an entry shorter than that never matches).
/// Raises MdaError "File not found" (detail: the path) when the file cannot be
/// loaded, "Maclist tag not found" for another root or a malformed file, and
/// "Invalid MAC format" for an address shorter than kMinMacPrefixLength (empty
/// detail) or for such an entry that the walk reaches (detail: the path).
bool MatchMacPrefixList(const std::string& path, const MacPrefixListFormat& format,
                        const std::string& macAddress);

}  // namespace lanprobe
