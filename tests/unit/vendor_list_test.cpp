// Tests of PCI vendor names from ./pcivendors.txt.
#include "common/vendor_list.h"

#include <gtest/gtest.h>

#include <string>

#include "common/debug_log.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

// The vendor list is read once and then kept for the whole process. Each test therefore resets it
// before and after it runs, and turns debug output off so that only the test that captures stderr
// sees log lines.
class VendorListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDebugEnabled(false);
    ResetVendorListForTesting();
  }
  void TearDown() override {
    SetDebugEnabled(false);
    ResetVendorListForTesting();
  }

  // The out parameter starts as "untouched", so a miss also shows whether GetVendorName changed
  // it. A hit returns the name; a miss returns "(none: …)" around whatever the parameter then
  // held.
  static std::string Name(uint16_t id) {
    std::string name = "untouched";
    return GetVendorName(id, name) ? name : "(none: " + name + ")";
  }

  // The directory is entered, so the relative ./pcivendors.txt the lookup opens is the file each
  // test writes here.
  testing::ScopedTempDir dir_{/*enter=*/true};
};

TEST_F(VendorListTest, SortedListAnswersTrimmedNames) {
  // The lines are: a comment; an id with no name, which gives an empty name; a CRLF line and a
  // line with trailing tab and spaces, both trimmed; a line with no hex id, which is skipped; and
  // a lower-case hex id, which still matches.
  dir_.Write("pcivendors.txt",
             "# PCI vendors\n"
             "808\n"
             "1000 LSI Logic\r\n"
             "10EC Realtek\t  \n"
             "Vendor without id\n"
             "14e4 Broadcom\n"
             "8086 Intel Corporation\n");
  EXPECT_EQ(Name(0x1000), "LSI Logic");
  EXPECT_EQ(Name(0x10EC), "Realtek");
  EXPECT_EQ(Name(0x14E4), "Broadcom");
  EXPECT_EQ(Name(0x8086), "Intel Corporation");
  EXPECT_EQ(Name(0x0808), "");
  EXPECT_EQ(Name(0x1234), "(none: untouched)");
}

TEST_F(VendorListTest, UnsortedListMissesWhatTheSearchSkips) {
  // The lookup expects ids in ascending order; with 8086 placed before 14E4, the search never
  // reaches 14E4.
  dir_.Write("pcivendors.txt", "8086 Intel Corporation\n14E4 Broadcom\n");
  EXPECT_EQ(Name(0x8086), "Intel Corporation");
  EXPECT_EQ(Name(0x14E4), "(none: untouched)");
}

TEST_F(VendorListTest, ListIsReadOnceAndLongLinesStayOneLine) {
  // The tail of an over-long line must not become an entry of its own.
  dir_.Write("pcivendors.txt", "1000 " + std::string(1100, 'x') + "ABCD Tail\n8086 Intel\n");
  EXPECT_EQ(Name(0x1000).size(), 1018u);  // the part that fits the line buffer
  // The cut-off rest of the long line, including "ABCD Tail", is dropped rather than read as a
  // line of its own.
  EXPECT_EQ(Name(0xABCD), "(none: untouched)");
  // Rewriting the file after the first lookup has no effect, because the list already read stays
  // in use.
  dir_.Write("pcivendors.txt", "ABCD Later\n");
  EXPECT_EQ(Name(0xABCD), "(none: untouched)");
  EXPECT_EQ(Name(0x8086), "Intel");
}

TEST_F(VendorListTest, MissingFileIsLoggedAndFindsNothing) {
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Name(0x8086), "(none: untouched)");
  EXPECT_EQ(Name(0x8086), "(none: untouched)");
  // Two failed lookups produce a single log line, so a failed open is also remembered and not
  // retried.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "unable to open ./pcivendors.txt\n");
}

}  // namespace
}  // namespace lanprobe
