// Tests of the MAC prefix list walk: matching rules of both lists and their errors.
#include "tc/network/mac_prefix_list.h"

#include <gtest/gtest.h>

#include <string>

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

// Debug output is switched off on both sides, so the logging test cannot leave it on for later
// tests.
class MacPrefixListTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDebugEnabled(false); }
  void TearDown() override { SetDebugEnabled(false); }

  // "match", "no match", or "<caption> | <detail>" of the error raised.
  std::string Walk(const MacPrefixListFormat& format, const std::string& entries,
                   const std::string& mac, const char* root = nullptr) {
    // Writes the list under the format's file name, wrapped in the format's root element unless
    // another root is given to provoke a tag error.
    dir_.Write(format.fileName, std::string("<") + (root ? root : format.rootName) + ">" + entries +
                                    "</" + (root ? root : format.rootName) + ">");
    try {
      return MatchMacPrefixList(Path(format), format, mac) ? "match" : "no match";
    } catch (const MdaError& error) {
      return error.Caption() + " | " + error.Detail();
    }
  }
  std::string Path(const MacPrefixListFormat& format) const {
    return MacPrefixListPath(dir_.path().string(), format);
  }

  testing::ScopedTempDir dir_;
};

// The directory and file name are joined with '/', and "." is kept as given.
TEST_F(MacPrefixListTest, PathIsTheFileInTheDirectory) {
  EXPECT_EQ(MacPrefixListPath("/var/qx", kMacRangeList), "/var/qx/macrange.xml");
  EXPECT_EQ(MacPrefixListPath(".", kBadMacList), "./mallist.xml");
}

// A range entry matches when the MAC's first six characters, "00-1A-", agree exactly and
// case-sensitively. Entries are walked in order and the walk stops at the first match, so a short
// entry after the match is never checked. A short entry that is reached fails with the list path
// as detail. A seven-character MAC fails with an empty detail, while an eight-character one
// matches.
TEST_F(MacPrefixListTest, RangeListComparesTheFirstSixCharacters) {
  struct Case {
    const char* entries;
    const char* mac;
    const char* expected;
  };
  const Case cases[] = {
      {"<mac>00-1A-4B</mac>", "00-1A-99-12-34-56", "match"},
      {"<mac>00-1A-4B</mac>", "00-1B-4B-12-34-56", "no match"},
      {"<mac>00-1a-4b</mac>", "00-1A-4B-12-34-56", "no match"},  // case counts
      {"", "00-1A-4B-12-34-56", "no match"},
      {"<mac>00-22-33</mac><mac>00-1A-4B</mac>", "00-1A-4B-12-34-56", "match"},
      // A short entry is an error only when the walk reaches it.
      {"<mac>00-1A-4B</mac><mac>00-1</mac>", "00-1A-4B-12-34-56", "match"},
      {"<mac>00-22-33</mac><mac>00-1</mac>", "00-1A-4B-12-34-56", "Invalid MAC format | PATH"},
      {"<mac>00-1A-4B</mac>", "00-1A-4", "Invalid MAC format | "},
      {"<mac>00-1A-4B</mac>", "00-1A-4B", "match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entries) + " / " + c.mac);
    std::string expected = c.expected;
    // "PATH" stands for the list's real path, which changes with each temporary directory.
    if (const size_t at = expected.find("PATH"); at != std::string::npos) {
      expected.replace(at, 4, Path(kMacRangeList));
    }
    EXPECT_EQ(Walk(kMacRangeList, c.entries, c.mac), expected);
  }
}

// A bad-list entry must share its first twelve characters, "00-1A-4B-12-", with the MAC. An
// eight-character entry, or an eleven-character MAC, simply does not match. An entry "bad" that
// the walk reaches raises Invalid MAC format.
TEST_F(MacPrefixListTest, BadListComparesTheFirstTwelveCharacters) {
  struct Case {
    const char* entries;
    const char* mac;
    const char* expected;
  };
  const Case cases[] = {
      {"<mal>00-1A-4B-12-</mal>", "00-1A-4B-12-34-56", "match"},
      {"<mal>00-1A-4B-12-34-56</mal>", "00-1A-4B-12-99-99", "match"},
      {"<mal>00-1A-4B-13-</mal>", "00-1A-4B-12-34-56", "no match"},
      {"<mal>00-1A-4B</mal>", "00-1A-4B-12-34-56", "no match"},  // too short to ever match
      {"<mal>00-1A-4B-12</mal>", "00-1A-4B-12", "no match"},
      {"<mal>00-1a-4b-12-</mal>", "00-1A-4B-12-34-56", "no match"},
      {"<mal>00-1A-4B</mal><mal>bad</mal>", "00-1A-4B-12-34-56", "Invalid MAC format | PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entries) + " / " + c.mac);
    std::string expected = c.expected;
    if (const size_t at = expected.find("PATH"); at != std::string::npos) {
      expected.replace(at, 4, Path(kBadMacList));
    }
    EXPECT_EQ(Walk(kBadMacList, c.entries, c.mac), expected);
  }
}

// A wrong root element gives "Maclist tag not found" with an empty detail. An unclosed root gives
// the same caption with a detail starting "<path>: ". A missing file gives "File not found" with
// the path as detail.
TEST_F(MacPrefixListTest, FileErrors) {
  const std::string mac = "00-1A-4B-12-34-56";
  EXPECT_EQ(Walk(kMacRangeList, "<mac>00-1A-4B</mac>", mac, "mallist"), "Maclist tag not found | ");
  EXPECT_EQ(Walk(kBadMacList, "<mal>00-1A-4B-12-</mal>", mac, "maclist"),
            "Maclist tag not found | ");

  dir_.Write("macrange.xml", "<maclist><mac>00-1A-4B</mac>");
  try {
    MatchMacPrefixList(Path(kMacRangeList), kMacRangeList, mac);
    ADD_FAILURE() << "a malformed list matched";
  } catch (const MdaError& error) {
    EXPECT_EQ(error.Caption(), "Maclist tag not found");
    EXPECT_EQ(error.Detail().rfind(Path(kMacRangeList) + ": ", 0), 0u) << error.Detail();
  }

  const std::string missing = dir_.File("absent.xml");
  try {
    MatchMacPrefixList(missing, kBadMacList, mac);
    ADD_FAILURE() << "a missing list matched";
  } catch (const MdaError& error) {
    EXPECT_EQ(error.Caption(), "File not found");
    EXPECT_EQ(error.Detail(), missing);
  }
}

// Each entry visited logs "mac=<entry> actulmac=<mac>", and the match adds a "matched" line. The
// third entry is never logged because the walk stops at the second.
TEST_F(MacPrefixListTest, LogsEachEntryAndTheMatch) {
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  Walk(kMacRangeList, "<mac>00-22-33</mac><mac>00-1A-4B</mac><mac>00-1A-4C</mac>",
       "00-1A-4B-12-34-56");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "mac=00-22-33 actulmac=00-1A-4B-12-34-56\n"
            "mac=00-1A-4B actulmac=00-1A-4B-12-34-56\n"
            "matched mac=00-1A-4B actulmac=00-1A-4B-12-34-56\n");
}

}  // namespace
}  // namespace lanprobe
