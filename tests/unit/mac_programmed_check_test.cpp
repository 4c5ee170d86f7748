// Tests of the MAC address verification test: identity and the address cases.
#include "tc/network/checks/mac_programmed_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/generic_network_test_support.h"

namespace lanprobe {
namespace {

using testing::Describe;
using testing::FailedWith;
using testing::Outcome;

using MacProgrammedCheckTest = testing::GenericNetworkTestFixture;

// The catalog entry carries flags "QCF" plus the retries parameter, and the test persists under
// the class name MACaddrVerifyTest.
TEST_F(MacProgrammedCheckTest, IdentityAndCatalogEntry) {
  MACaddrVerifyTest test(device_);
  EXPECT_EQ(Describe(XmlObject(test.catalogEntry())),
            "test name='MACaddrVerifyTest' caption='MAC Address Verification Test' "
            "description='This test verifies that the NIC MAC address in the NIC EEPROM has been "
            "programmed.  The test will verify that the MAC address value is not all zeros or "
            "ones.'" +
                testing::CatalogFlags("QCF") + testing::kRetriesParameter);
  testing::ExpectPersistentTest(test, "MACaddrVerifyTest");
}

// Seventeen characters of hex pairs joined by '-' pass in either case, even when all pairs are
// equal. All zeros, and all FF in either case, fail. So do a wrong length, colon separators and
// non-hex digits, each with caption "Invalid MAC address" and an empty detail.
TEST_F(MacProgrammedCheckTest, RejectsMalformedAndBlankAddresses) {
  struct Case {
    const char* mac;
    bool passes;
  };
  const Case cases[] = {
      {"00-1A-4B-12-34-56", true},
      {"00-00-00-00-00-01", true},
      {"FF-FF-FF-FF-FF-FE", true},
      {"11-11-11-11-11-11", true},  // all equal, but neither blank nor all ones
      {"00-1a-4b-12-34-56", true},
      {"00-00-00-00-00-00", false},
      {"FF-FF-FF-FF-FF-FF", false},
      {"ff-ff-ff-ff-ff-ff", false},
      {"", false},
      {"00-1A-4B-12-34-5", false},
      {"00-1A-4B-12-34-567", false},
      {"00:1A:4B:12:34:56", false},
      {"00-1A-4B-ZZ-34-56", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    // The address is set on the shared device before each new test is built, so each case runs
    // against its own value.
    device_.setMacAddress(c.mac);
    MACaddrVerifyTest test(device_);
    if (c.passes) {
      EXPECT_EQ(Outcome(RunAsHost(test)), "passed");
    } else {
      EXPECT_THAT(Outcome(RunAsHost(test)), FailedWith("Invalid MAC address", ""));
    }
  }
}

}  // namespace
}  // namespace lanprobe
