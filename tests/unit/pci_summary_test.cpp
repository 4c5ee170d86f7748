// The process-wide PCI summary: lookups by location, and summaries that stay whole for
// whoever reads them while identification publishes a new one.
#include "tc/network/pci_summary.h"

#include <gtest/gtest.h>

#include <string>

#include "common/xml_object.h"
#include "common/xml_query.h"

namespace lanprobe {
namespace {

// Builds the text of one pciDevice structure from its bus, device, function and slot number. The
// tests publish a process-wide summary document made of such structures, then look structures up
// by bus and device text and by function. A fixture puts an empty document back after each test.
// The second test publishes a new summary in the middle of a walk and checks that a structure from
// the old summary still reads its old slot.
std::string Structure(const std::string& bus, const std::string& device,
                      const std::string& function, const std::string& slot) {
  return "<structure name='pciDevice'><property name='bus' value='" + bus +
         "'/><property name='device' value='" + device + "'/><property name='function' value='" +
         function + "'/><property name='slotNumber' value='" + slot + "'/></structure>";
}

class PciSummaryTest : public ::testing::Test {
 protected:
  // The summary is process-wide, so without this reset the next test would see this test's
  // structures.
  void TearDown() override { SetPciSummaryDocument(XmlObject()); }
};

TEST_F(PciSummaryTest, StructuresAreFoundByTheirExactLocationText) {
  // Locations are matched as exact text: the structure at bus "03" with slot 9 is not found for
  // bus "3", so only slots 1 and 2 come back.
  SetPciSummaryDocument(XmlObject("<PCISummary>" + Structure("3", "0", "0", "1") +
                                  Structure("3", "0", "1", "2") + Structure("03", "0", "0", "9") +
                                  "<other/></PCISummary>"));
  std::vector<std::string> slots;
  for (const XmlObject* structure : PciStructuresAt("3", "0")) {
    slots.push_back(GetPropertyValue(*structure, "slotNumber"));
  }
  EXPECT_EQ(slots, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(PciStructuresAt("4", "0").empty());

  const auto summary = CurrentPciSummary();
  // findFunction narrows the location to one function as well, and gives null when no structure
  // matches, as with function "7".
  const XmlObject* second = summary->findFunction("3", "0", "1");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetPropertyValue(*second, "slotNumber"), "2");
  EXPECT_EQ(summary->findFunction("3", "0", "7"), nullptr);
}

TEST_F(PciSummaryTest, AReplacedSummaryStaysWholeForWhoeverStillWalksIt) {
  SetPciSummaryDocument(
      XmlObject("<PCISummary>" + Structure("3", "0", "0", "1") + "</PCISummary>"));
  int walked = 0;
  // The walk keeps the summary it started on even after a new one is published inside the loop.
  for (const XmlObject* structure : PciStructuresAt("3", "0")) {
    // Identification on another thread publishes its summary in the middle of the walk.
    SetPciSummaryDocument(
        XmlObject("<PCISummary>" + Structure("5", "0", "0", "4") + "</PCISummary>"));
    EXPECT_EQ(GetPropertyValue(*structure, "slotNumber"), "1");
    ++walked;
  }
  EXPECT_EQ(walked, 1);
  // Once the loop ends, look-ups see only the new summary: bus 3 is gone and bus 5 is found.
  EXPECT_TRUE(PciStructuresAt("3", "0").empty());
  EXPECT_FALSE(PciStructuresAt("5", "0").empty());
}

}  // namespace
}  // namespace lanprobe
