// Tests of the bad MAC address test: identity, and runs against mallist.xml in the write directory.
#include "tc/network/checks/bad_mac_check.h"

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

class BadMacCheckTest : public testing::GenericNetworkTestFixture {
 protected:
  void SetUp() override {
    GenericNetworkTestFixture::SetUp();
    // The lists are read from the write directory; without QXDIAGSWRITEDIR that
    // is the working directory, here the fixture's temporary one.
    if (WriteDirectory() != ".") GTEST_SKIP() << "QXDIAGSWRITEDIR is set";
  }
};

TEST_F(BadMacCheckTest, IdentityAndCatalogEntry) {
  MacBadAddrCheckTest test(device_);
  EXPECT_EQ(Describe(XmlObject(test.catalogEntry())),
            "test name='MACBadAddrTest' caption='Check for bad MAC addresses' description='This "
            "test ensures that the current MAC Address is not a bad address'" +
                testing::CatalogFlags("QC") + testing::kRetriesParameter);
  testing::ExpectPersistentTest(test, "MacBadAddrCheckTest");
}

TEST_F(BadMacCheckTest, RunsAgainstTheBadAddressList) {
  struct Case {
    const char* list;  // nullptr: no file
    const char* outcome;
  };
  const Case cases[] = {
      {"<mallist><mal>00-1A-4B-12-</mal></mallist>", "Bad MAC Address found|"},
      {"<mallist><mal>00-1A-4B</mal></mallist>", "passed"},
      {"<mallist/>", "passed"},
      {"<maclist><mal>00-1A-4B-12-</mal></maclist>", "Maclist tag not found|"},
      {"<mallist><mal>00-1</mal></mallist>", "Invalid MAC format|./mallist.xml"},
      {nullptr, "File not found|./mallist.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list != nullptr ? c.list : "(none)");
    std::remove("mallist.xml");
    if (c.list != nullptr) dir_.Write("mallist.xml", c.list);
    MacBadAddrCheckTest test(device_);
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

TEST_F(BadMacCheckTest, LogsTheVerdict) {
  dir_.Write("mallist.xml", "<mallist><mal>00-1A-4B-12-</mal></mallist>");
  SetDebugEnabled(true);
  MacBadAddrCheckTest test(device_);
  XmlObject request("<runTest/>");
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(test.DoRun(request), MdaError);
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
