// Tests of the MAC range test: identity, and runs against macrange.xml in the write directory.
#include "tc/network/checks/mac_range_check.h"

#include <gtest/gtest.h>

#include <string>

#include "support/generic_network_test_support.h"
#include "support/mac_list_fixture.h"

namespace lanprobe {
namespace {

using testing::Describe;

// Plural: MacRangeCheckTest is the class under test.
class MacRangeCheckTests : public testing::MacListFixture {};

TEST_F(MacRangeCheckTests, IdentityAndCatalogEntry) {
  MacRangeCheckTest test(device_);
  // The catalog entry is parsed and rendered back by Describe, then compared whole: the fixed
  // name, caption and description, then the flags for "QC", then the retries parameter, in that
  // order.
  EXPECT_EQ(Describe(XmlObject(test.catalogEntry())),
            "test name='MACRangeTest' caption='MAC Range check test' description='Verifies MAC "
            "addresses are in the QX assigned range'" +
                testing::CatalogFlags("QC") + testing::kRetriesParameter);
  testing::ExpectPersistentTest(test, "MacRangeCheckTest");
}

TEST_F(MacRangeCheckTests, RunsAgainstTheRangeList) {
  // Each pair is the file's content (nullptr for no file) and the expected outcome. The prefix
  // match is case-sensitive while element names are not, and the text after "|" names the file
  // only for format and missing-file failures.
  ExpectOutcomes<MacRangeCheckTest>(
      "macrange.xml",
      {
          {"<maclist><mac>00-1A-4B</mac></maclist>", "passed"},
          {"<maclist><mac>00-1a-4b</mac></maclist>", "Did not match range|"},
          {"<maclist/>", "Did not match range|"},
          {"<MACList><mac>00-1A-4B</mac></MACList>", "passed"},  // element names ignore case
          {"<ranges><mac>00-1A-4B</mac></ranges>", "Maclist tag not found|"},
          {"<maclist><mac>00-1</mac></maclist>", "Invalid MAC format|./macrange.xml"},
          {nullptr, "File not found|./macrange.xml"},
      });
}

TEST_F(MacRangeCheckTests, LogsTheVerdict) {
  dir_.Write("macrange.xml", "<maclist><mac>00-22-33</mac></maclist>");
  SetDebugEnabled(true);
  MacRangeCheckTest test(device_);
  XmlObject request("<runTest/>");
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(test.DoRun(request), MdaError);
  // The fixture's device starts with MAC 00-1A-4B-12-34-56, as the first log line shows, so the
  // 00-22-33 prefix fails and DoRun throws; once the MAC is changed, the same request passes.
  device_.setMacAddress("00-22-33-44-55-66");
  EXPECT_TRUE(test.DoRun(request));
  // The debug output must match byte for byte, spelling included, with one pair of lines per run.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "mac=00-22-33 actulmac=00-1A-4B-12-34-56\n"
            "I am thorwing\n"
            "mac=00-22-33 actulmac=00-22-33-44-55-66\n"
            "matched mac=00-22-33 actulmac=00-22-33-44-55-66\n"
            "Matched is true?\n");
}

}  // namespace
}  // namespace lanprobe
