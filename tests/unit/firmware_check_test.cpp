// Tests of the firmware test: identity with its parameter, and the matching rule.
#include "tc/network/checks/firmware_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/generic_network_test_support.h"

namespace lanprobe {
namespace {

using testing::Describe;
using testing::FailedWith;
using testing::Outcome;

using FirmwareCheckTest = testing::GenericNetworkTestFixture;

TEST_F(FirmwareCheckTest, IdentityAndCatalogEntryWithTheFirmwareParameter) {
  NICFirmwareTest test(device_);
  // The Firmware parameter is a string without a default value.
  EXPECT_EQ(Describe(XmlObject(test.catalogEntry())),
            "test name='NicFirmwareTest' caption='Firmware test' description='This test verifies "
            "the Firmware version of the NIC'" +
                testing::CatalogFlags("") + testing::kRetriesParameter +
                "; parameter name='Firmware' caption='Firmware' description='Firmware of the NIC' "
                "type='string'");
  testing::ExpectPersistentTest(test, "NICFirmwareTest");
}

TEST_F(FirmwareCheckTest, ExactMatchOrALongEnoughPartPasses) {
  struct Case {
    const char* actual;
    const char* attributes;
    const char* expected;  // nullptr: passes; else the expected revision the detail names
  };
  // A revision passes when it equals the expected text, or when the expected text has at least
  // four characters and occurs within it. Comparison is case-sensitive, so "bc" does not match
  // "BC". An omitted parameter expects "0", while an explicitly empty one equals an empty
  // revision.
  const Case cases[] = {
      {"5.0.12", "Firmware='5.0.12'", nullptr},
      {"bootcode 5.0.12", "Firmware='5.0.12'", nullptr},
      {"bootcode 5.0.12", "Firmware='5.0.'", nullptr},  // four characters: a part will do
      {"5.0.12", "Firmware='5.0'", "5.0"},              // three: only an exact match
      {"5.0", "Firmware='5.0'", nullptr},
      {"BC 5.0.12", "Firmware='bc 5.0.12'", "bc 5.0.12"},
      {"5.0.12", "Firmware='5.0.12-beta'", "5.0.12-beta"},
      {"0", "", nullptr},  // omitted: "0" expected
      {"1.2", "", "0"},
      {"unavailable", "Firmware='1.2.3'", "1.2.3"},
      {"", "", "0"},
      {"", "Firmware=''", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.actual) + " / " + c.attributes);
    // The revision is set on the shared device before each test object is built.
    device_.setFirmwareRevision(c.actual);
    NICFirmwareTest test(device_);
    if (c.expected == nullptr) {
      EXPECT_EQ(Outcome(RunAsHost(test, c.attributes)), "passed");
    } else {
      // A failure names both the expected text and the revision reported by the device.
      EXPECT_THAT(Outcome(RunAsHost(test, c.attributes)),
                  FailedWith("NIC Firmware did not match",
                             "expected firmware version=" + std::string(c.expected) +
                                 ", actual firmware version=" + c.actual));
    }
  }
}

}  // namespace
}  // namespace lanprobe
