// Tests of the MAC range test: identity, and runs against macrange.xml in the write directory.
#include "tc/network/checks/mac_range_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "interface/write_directory.h"
#include "support/generic_network_test_support.h"

namespace lanprobe {
namespace {

using testing::Describe;
using testing::FailedWith;
using testing::Outcome;

// Plural: MacRangeCheckTest is the class under test.
class MacRangeCheckTests : public testing::GenericNetworkTestFixture {
 protected:
  void SetUp() override {
    GenericNetworkTestFixture::SetUp();
    // The lists are read from the write directory; without QXDIAGSWRITEDIR that
    // is the working directory, here the fixture's temporary one.
    if (WriteDirectory() != ".") GTEST_SKIP() << "QXDIAGSWRITEDIR is set";
  }
};

TEST_F(MacRangeCheckTests, IdentityAndCatalogEntry) {
  MacRangeCheckTest test(device_);
  EXPECT_EQ(Describe(XmlObject(test.catalogEntry())),
            "test name='MACRangeTest' caption='MAC Range check test' description='Verifies MAC "
            "addresses are in the QX assigned range'" +
                testing::CatalogFlags("QC") + testing::kRetriesParameter);
  testing::ExpectPersistentTest(test, "MacRangeCheckTest");
}

TEST_F(MacRangeCheckTests, RunsAgainstTheRangeList) {
  struct Case {
    const char* list;  // nullptr: no file
    const char* outcome;
  };
  const Case cases[] = {
      {"<maclist><mac>00-1A-4B</mac></maclist>", "passed"},
      {"<maclist><mac>00-1a-4b</mac></maclist>", "Did not match range|"},
      {"<maclist/>", "Did not match range|"},
      {"<MACList><mac>00-1A-4B</mac></MACList>", "passed"},  // element names ignore case
      {"<ranges><mac>00-1A-4B</mac></ranges>", "Maclist tag not found|"},
      {"<maclist><mac>00-1</mac></maclist>", "Invalid MAC format|./macrange.xml"},
      {nullptr, "File not found|./macrange.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list != nullptr ? c.list : "(none)");
    std::remove("macrange.xml");
    if (c.list != nullptr) dir_.Write("macrange.xml", c.list);
    MacRangeCheckTest test(device_);
    const std::string outcome = c.outcome;
    if (outcome == "passed") {
      EXPECT_EQ(Outcome(RunAsHost(test)), "passed");
    } else {
      const size_t bar = outcome.find('|');
      EXPECT_THAT(Outcome(RunAsHost(test)),
                  FailedWith(outcome.substr(0, bar), outcome.substr(bar + 1)));
    }
  }
}

TEST_F(MacRangeCheckTests, LogsTheVerdict) {
  dir_.Write("macrange.xml", "<maclist><mac>00-22-33</mac></maclist>");
  SetDebugEnabled(true);
  MacRangeCheckTest test(device_);
  XmlObject request("<runTest/>");
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(test.DoRun(request), MdaError);
  device_.setMacAddress("00-22-33-44-55-66");
  EXPECT_TRUE(test.DoRun(request));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "mac=00-22-33 actulmac=00-1A-4B-12-34-56\n"
            "I am thorwing\n"
            "mac=00-22-33 actulmac=00-22-33-44-55-66\n"
            "matched mac=00-22-33 actulmac=00-22-33-44-55-66\n"
            "Matched is true?\n");
}

}  // namespace
}  // namespace lanprobe
