// Tests of board names and attributes from the board lists (system and working
// directory candidates) and the PCI summary fallback.
#include "common/board_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/hardware_access.h"
#include "common/hardware_summary.h"
#include "common/sysroot.h"
#include "common/xml_object.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

namespace fs = std::filesystem;

// Wraps the entries in a root element and a PCI element. Only the default root, SSBoardList, is
// accepted as a list.
std::string List(const std::string& entries, const std::string& root = "SSBoardList") {
  return "<" + root + "><PCI>" + entries + "</PCI></" + root + ">";
}

// The system lists live under root/velmor/utils in a temporary sysroot. Local lists live in dir_,
// which the test enters as its working directory. The board-list cache and the hardware-access
// state are reset before and after each test.
class BoardListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "root/velmor/utils");
    SetSysrootForTesting((dir_.path() / "root").string());
    ResetHardwareAccessForTesting();
    ResetBoardListsForTesting();
  }
  void TearDown() override {
    ResetBoardListsForTesting();
    SetPciSummarySourceForTesting(nullptr);
    SetSummaryLibraryForTesting("");
    SetSysrootForTesting("");
    ResetHardwareAccessForTesting();
  }

  // Creates a 64-byte configuration file for one PCI function under the sysroot, so
  // DriverAvailable reports true. The summary fallback is asked only then.
  void MakeConfigSpaceReadable() {
    const fs::path function = dir_.path() / "root/sys/bus/pci/devices/0000:03:00.0";
    fs::create_directories(function);
    dir_.Write((function / "config").lexically_relative(dir_.path()).string(),
               std::string(64, '\0'));
    ASSERT_TRUE(DriverAvailable());
  }

  void WriteSystem(const std::string& name, const std::string& text) {
    dir_.Write("root/velmor/utils/" + name, text);
  }
  void WriteLocal(const std::string& name, const std::string& text) { dir_.Write(name, text); }

  // Returns the name found, or "(none: ...)" showing what GetBoardName left in its output. The
  // "left over" start value reveals whether a failed lookup cleared it.
  static std::string Name(uint16_t v, uint16_t d, uint16_t sv, uint16_t sd) {
    std::string name = "left over";
    return GetBoardName(name, v, d, sv, sd) ? name : "(none: " + name + ")";
  }

  testing::ScopedTempDir dir_{/*enter=*/true};
};

// A 16-digit id (vendor, device, subvendor, subsystem) is preferred over the 8-digit form, and ids
// match without regard to case. An attribute missing from the full entry is taken from the short
// one.
TEST_F(BoardListTest, FullIdBeforeShortIdAndIdsCompareWithoutCase) {
  WriteSystem("allboards.xml",
              List("<dev id='808610D3'><name>Short</name><PhyType>Copper</PhyType></dev>"
                   "<dev id='808610d31f7a7044'><name>Full</name></dev>"));
  std::string value;
  EXPECT_TRUE(GetBoardAttribute("name", value, 0x8086, 0x10D3, 0x1F7A, 0x7044));
  EXPECT_EQ(value, "Full");
  EXPECT_TRUE(GetBoardAttribute("name", value, 0x8086, 0x10D3, 0x1F7A, 0x7045));
  EXPECT_EQ(value, "Short");
  // The full entry has no PhyType: the short one answers.
  EXPECT_TRUE(GetBoardAttribute("PhyType", value, 0x8086, 0x10D3, 0x1F7A, 0x7044));
  EXPECT_EQ(value, "Copper");
  value = "stale";
  EXPECT_FALSE(GetBoardAttribute("name", value, 0x14E4, 0x1657, 0, 0));
  // A failed lookup clears the output value.
  EXPECT_EQ(value, "");
}

// A system list with another root is skipped and the local list answers. Once the system list is
// valid, it takes precedence over the local one.
TEST_F(BoardListTest, ListWithAnotherRootIsIgnoredForTheNextCandidate) {
  WriteSystem("allboards.xml", List("<dev id='14E41657'><name>System</name></dev>", "BoardList"));
  WriteLocal("allboards.xml", List("<dev id='14E41657'><name>Local</name></dev>"));
  EXPECT_EQ(Name(0x14E4, 0x1657, 0, 0), "Local");
  WriteSystem("allboards.xml", List("<dev id='14E41657'><name>System</name></dev>"));
  EXPECT_EQ(Name(0x14E4, 0x1657, 0, 0), "System");
}

// With no lists, nothing is found and the output is cleared. pciboards.xml answers attributes that
// allboards.xml lacks.
TEST_F(BoardListTest, AttributeFallsBackToPciBoardsAndMissingListsFindNothing) {
  std::string value = "stale";
  EXPECT_FALSE(GetBoardAttribute("PhyType", value, 0x8086, 0x10D3, 0, 0));
  EXPECT_EQ(value, "");
  EXPECT_EQ(Name(0x8086, 0x10D3, 0, 0), "(none: )");
  WriteLocal("pciboards.xml", List("<dev id='808610D3'><PhyType>Fiber</PhyType></dev>"));
  EXPECT_TRUE(GetBoardAttribute("PhyType", value, 0x8086, 0x10D3, 0x1F7A, 0x7044));
  EXPECT_EQ(value, "Fiber");
}

// An all-zero subsystem part in allboards.xml matches any subsystem, but only after a full id in
// pciboards.xml.
TEST_F(BoardListTest, NameStepsComeInOrder) {
  WriteSystem("allboards.xml", List("<dev id='808610D300000000'><name>All zero</name></dev>"));
  WriteSystem("pciboards.xml", List("<dev id='808610D31F7A7044'><name>Pci full</name></dev>"
                                    "<dev id='80861000'><name>Pci short</name></dev>"));
  EXPECT_EQ(Name(0x8086, 0x10D3, 0x1F7A, 0x7044), "Pci full");  // step 3 before step 4
  EXPECT_EQ(Name(0x8086, 0x10D3, 0x1F7A, 0x0001), "All zero");  // step 4
  EXPECT_EQ(Name(0x8086, 0x1000, 0x1F7A, 0x0001), "Pci short");
}

// Repeated name and attribute lookups on an unchanged file do not raise the parse count. A
// rewritten file is read again, and a removed one finds nothing.
TEST_F(BoardListTest, ChangedListIsSeenAndUnchangedListIsNotParsedAgain) {
  WriteLocal("allboards.xml", List("<dev id='14E41657'><name>First</name></dev>"));
  EXPECT_EQ(Name(0x14E4, 0x1657, 0, 0), "First");
  const uint64_t parsed = BoardListParseCountForTesting();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Name(0x14E4, 0x1657, 0, 0), "First");
  std::string value;
  GetBoardAttribute("PhyType", value, 0x14E4, 0x1657, 0, 0);
  EXPECT_EQ(BoardListParseCountForTesting(), parsed);

  WriteLocal("allboards.xml", List("<dev id='14E41657'><name>Second, longer</name></dev>"));
  EXPECT_EQ(Name(0x14E4, 0x1657, 0, 0), "Second, longer");
  EXPECT_GT(BoardListParseCountForTesting(), parsed);
  fs::remove(dir_.path() / "allboards.xml");
  EXPECT_EQ(Name(0x14E4, 0x1657, 0, 0), "(none: )");
}

// A malformed list throws ParseError on every call rather than being remembered as empty, and it
// works again once repaired.
TEST_F(BoardListTest, MalformedListRaisesUntilRepaired) {
  WriteLocal("allboards.xml", "<SSBoardList><PCI><dev id='14E41657'>");
  std::string value;
  EXPECT_THROW(GetBoardAttribute("name", value, 0x14E4, 0x1657, 0, 0), ParseError);
  EXPECT_THROW(GetBoardAttribute("name", value, 0x14E4, 0x1657, 0, 0), ParseError);
  WriteLocal("allboards.xml", List("<dev id='14E41657'><name>Repaired</name></dev>"));
  EXPECT_TRUE(GetBoardAttribute("name", value, 0x14E4, 0x1657, 0, 0));
  EXPECT_EQ(value, "Repaired");
}

TEST_F(BoardListTest, SummaryFallbackThatCannotLoadDoesNotEscape) {
  MakeConfigSpaceReadable();
  WriteLocal("pciboards.xml", List("<dev id='808610D3'><name>From list</name></dev>"));
  SetSummaryLibraryForTesting("/no/such/dir/libkorvex_dl.so");
  EXPECT_EQ(Name(0x8086, 0x10D3, 0x1F7A, 0x7044), "From list");
  SetSummaryLibraryForTesting("libm.so.6");  // answers the <error> text
  EXPECT_EQ(Name(0x8086, 0x10D3, 0x1F7A, 0x7044), "From list");
}

// Ids appear with and without a 0x prefix and in either case. "Summary short" comes before
// "Summary full" in the list.
std::string Summary() {
  auto entry = [](const char* description, const char* vendor, const char* device,
                  const char* subVendor, const char* subsystem) {
    return std::string("<device description='") + description +
           "'><property name='vendorID' value='" + vendor + "'/><property name='deviceID' value='" +
           device + "'/><property name='subVendorID' value='" + subVendor +
           "'/><property name='subsystemID' value='" + subsystem + "'/></device>";
  };
  return "<PCISummary>" + entry("Other", "10ec", "8168", "0", "0") +
         entry("Summary short", "0x8086", "0x10D3", "0x1111", "0x2222") +
         entry("Summary full", "8086", "10d3", "1f7a", "7044") + "</PCISummary>";
}

// The order is allboards.xml, then the PCI summary, then pciboards.xml.
TEST_F(BoardListTest, SummaryNamesComeBetweenTheLists) {
  SetPciSummarySourceForTesting(&Summary);
  WriteSystem("pciboards.xml", List("<dev id='808610D31F7A7044'><name>Pci full</name></dev>"));
  // Without readable configuration space the summary is not asked.
  EXPECT_EQ(Name(0x8086, 0x10D3, 0x1F7A, 0x7044), "Pci full");
  // The unreadable configuration space found above is not checked again unless the hardware-access
  // state is reset.
  ResetHardwareAccessForTesting();
  MakeConfigSpaceReadable();
  EXPECT_EQ(Name(0x8086, 0x10D3, 0x1F7A, 0x7044), "Summary full");  // step 2 before step 3
  // Two-id form: the first entry with the vendor and device ids.
  EXPECT_EQ(Name(0x8086, 0x10D3, 0x1F7A, 0x0001), "Summary short");
  EXPECT_EQ(Name(0x10EC, 0x8168, 0x1F7A, 0x0001), "Other");
  WriteSystem("allboards.xml", List("<dev id='808610D3'><name>All short</name></dev>"));
  EXPECT_EQ(Name(0x8086, 0x10D3, 0x1F7A, 0x7044), "All short");  // step 1 first
}

}  // namespace
}  // namespace lanprobe
