// Tests of the bad MAC address test: identity, and runs against mallist.xml in the write directory.
#include "tc/network/checks/bad_mac_check.h"

#include <gtest/gtest.h>

#include <string>

#include "support/generic_network_test_support.h"
#include "support/mac_list_fixture.h"

namespace lanprobe {
namespace {

using testing::Describe;

// Supplies the device_ and dir_ members; dir_ is the write directory where mallist.xml is placed.
class BadMacCheckTest : public testing::MacListFixture {};

TEST_F(BadMacCheckTest, IdentityAndCatalogEntry) {
  MacBadAddrCheckTest test(device_);
  EXPECT_EQ(Describe(XmlObject(test.catalogEntry())),
            "test name='MACBadAddrTest' caption='Check for bad MAC addresses' description='This "
            "test ensures that the current MAC Address is not a bad address'" +
                testing::CatalogFlags("QC") + testing::kRetriesParameter);
  testing::ExpectPersistentTest(test, "MacBadAddrCheckTest");
}

TEST_F(BadMacCheckTest, RunsAgainstTheBadAddressList) {
  // Each pair is the mallist.xml text (nullptr: no file is written) and the expected outcome,
  // which is "passed" or a caption joined to its detail by "|". A wrong root tag and a malformed
  // entry each give their own caption.
  ExpectOutcomes<MacBadAddrCheckTest>(
      "mallist.xml", {
                         {"<mallist><mal>00-1A-4B-12-</mal></mallist>", "Bad MAC Address found|"},
                         {"<mallist><mal>00-1A-4B</mal></mallist>", "passed"},
                         {"<mallist/>", "passed"},
                         {"<maclist><mal>00-1A-4B-12-</mal></maclist>", "Maclist tag not found|"},
                         {"<mallist><mal>00-1</mal></mallist>", "Invalid MAC format|./mallist.xml"},
                         {nullptr, "File not found|./mallist.xml"},
                     });
}

// The first run matches the entry against the device's MAC, logs the match and throws. After the
// MAC changes, the same entry no longer matches and the run returns true.
TEST_F(BadMacCheckTest, LogsTheVerdict) {
  dir_.Write("mallist.xml", "<mallist><mal>00-1A-4B-12-</mal></mallist>");
  SetDebugEnabled(true);
  MacBadAddrCheckTest test(device_);
  XmlObject request("<runTest/>");
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(test.DoRun(request), MdaError);
  // Changes the fourth group so the entry 00-1A-4B-12- no longer matches.
  device_.setMacAddress("00-1A-4B-13-00-00");
  EXPECT_TRUE(test.DoRun(request));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "mac=00-1A-4B-12- actulmac=00-1A-4B-12-34-56\n"
            "matched mac=00-1A-4B-12- actulmac=00-1A-4B-12-34-56\n"
            "I am throwing\n"
            "mac=00-1A-4B-12- actulmac=00-1A-4B-13-00-00\n"
            "Matched is true?\n");
}

}  // namespace
}  // namespace lanprobe
