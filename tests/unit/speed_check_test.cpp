// Tests of the speed test: identity and its parameter, expected speed texts against sysfs speeds.
#include "tc/network/checks/speed_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/sysroot.h"
#include "support/generic_network_test_support.h"

namespace lanprobe {
namespace {

using testing::Describe;
using testing::FailedWith;
using testing::Outcome;

// SetUp points the sysroot at the temporary directory, so the check reads the fake sysfs tree.
// TearDown clears it before the base class tears down.
class SpeedCheckTest : public testing::GenericNetworkTestFixture {
 protected:
  void SetUp() override {
    GenericNetworkTestFixture::SetUp();
    SetSysrootForTesting(dir_.path().string());
  }
  void TearDown() override {
    SetSysrootForTesting("");
    GenericNetworkTestFixture::TearDown();
  }
  void WriteSpeed(const std::string& value) {
    const std::filesystem::path directory = dir_.path() / "sys/class/net/eth7";
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "carrier") << "1\n";  // a speed counts only with a link
    // The speed is written as given, with no newline, so texts such as "-1" reach the parser
    // unchanged.
    std::ofstream(directory / "speed") << value;
  }
};

TEST_F(SpeedCheckTest, IdentityAndCatalogEntryWithTheSpeedParameter) {
  NICSpeedTest test(device_);
  EXPECT_EQ(Describe(XmlObject(test.catalogEntry())),
            "test name='speedTest' caption='Generic Speed Test' description='This test verifies "
            "the NIC's connection speed (10/100/1G MBPS).  If Auto-sense is enabled, the test "
            "verifies that the correct speed was identified.'" +
                testing::CatalogFlags("IQCS") + testing::kRetriesParameter +
                "; parameter name='Speed' caption='Speed' description='Specify expected speed of "
                "the network device' min='0' max='10000' type='int' defaultValue='10'");
  // The test must be registered as persistent under the name NICSpeedTest.
  testing::ExpectPersistentTest(test, "NICSpeedTest");
}

TEST_F(SpeedCheckTest, ComparesTheExpectedWithTheNegotiatedSpeed) {
  struct Case {
    const char* sysfsSpeed;  // nullptr: no speed file
    const char* attributes;
    const char* detail;  // nullptr: passes
  };
  // The expected speed comes from the leading digits ("100Mb" gives 100). A value that is empty,
  // absent, or does not start with a digit gives 10. A sysfs speed of -1 or a missing speed file
  // counts as 0. An expected value past the int range is capped at 2147483647.
  const Case cases[] = {
      {"1000", "Speed='1000'", nullptr},
      {"1000", "Speed='100'", "expected speed=100, actual speed=1000"},
      {"100", "Speed='100Mb'", nullptr},
      {"10", "Speed='auto'", nullptr},  // not a digit first: 10 expected
      {"1000", "Speed='auto'", "expected speed=10, actual speed=1000"},
      {"10", "Speed=''", nullptr},
      {"10", "", nullptr},
      {"-1", "Speed='0'", nullptr},  // speed unknown counts as 0
      {nullptr, "Speed='100'", "expected speed=100, actual speed=0"},
      {"100000", "Speed='100000'", nullptr},  // wider than 16 bits, kept whole
      {"1000", "Speed='99999999999999'", "expected speed=2147483647, actual speed=1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sysfsSpeed != nullptr ? c.sysfsSpeed : "(none)") + " / " +
                 c.attributes);
    // The sys tree is removed on every pass, so a case without a speed file does not see the
    // previous case's file.
    std::filesystem::remove_all(dir_.path() / "sys");
    if (c.sysfsSpeed != nullptr) WriteSpeed(c.sysfsSpeed);
    // A new test object for each case keeps parameters from earlier runs out.
    NICSpeedTest test(device_);
    if (c.detail == nullptr) {
      EXPECT_EQ(Outcome(RunAsHost(test, c.attributes)), "passed");
    } else {
      EXPECT_THAT(Outcome(RunAsHost(test, c.attributes)),
                  FailedWith("Connection speed did not match", c.detail));
    }
  }
}

TEST_F(SpeedCheckTest, AdapterWithoutInterfaceNameHasSpeedZero) {
  WriteSpeed("1000");
  // With an empty interface ID, the actual speed is 0 even though a speed file reports 1000.
  device_.setInterfaceId("");
  NICSpeedTest test(device_);
  EXPECT_THAT(Outcome(RunAsHost(test, "Speed='1000'")),
              FailedWith("Connection speed did not match", "expected speed=1000, actual speed=0"));
}

}  // namespace
}  // namespace lanprobe
