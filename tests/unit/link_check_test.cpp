// Tests of the link test: identity, carrier states from a sysroot, the settling pause.
#include "tc/network/checks/link_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/clock.h"
#include "common/sysroot.h"
#include "common/translation.h"
#include "support/generic_network_test_support.h"

namespace lanprobe {
namespace {

using testing::Describe;
using testing::FailedWith;
using testing::Outcome;

// SetUp points the sysroot at the temporary directory, so carrier files are read from
// dir_/sys/class/net/<name>/carrier. TearDown clears it before the base fixture tears down,
// reversing SetUp's order.
class LinkCheckTest : public testing::GenericNetworkTestFixture {
 protected:
  void SetUp() override {
    GenericNetworkTestFixture::SetUp();
    SetSysrootForTesting(dir_.path().string());
  }
  void TearDown() override {
    SetSysrootForTesting("");
    GenericNetworkTestFixture::TearDown();
  }
  // Creates the whole directory chain and writes the value with no newline added. The temporary
  // stream closes at the end of the statement.
  void WriteCarrier(const std::string& interfaceName, const std::string& value) {
    const std::filesystem::path directory = dir_.path() / "sys/class/net" / interfaceName;
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "carrier") << value;
  }
};

TEST_F(LinkCheckTest, IdentityAndCatalogEntry) {
  NetLinkTest test(device_);
  EXPECT_EQ(test.device(), &device_);
  EXPECT_EQ(Describe(XmlObject(test.catalogEntry())),
            "test name='linkTest' caption='Link Test' description='This test verifies that the "
            "NIC has a good link'" +
                testing::CatalogFlags("QC") + testing::kRetriesParameter);
  testing::ExpectPersistentTest(test, "NetLinkTest");
}

// The catalog file maps both English texts to German. Translator and catalogs are set up before
// the test is built, and the test's caption and description come back translated.
TEST_F(LinkCheckTest, CaptionAndDescriptionAreTranslated) {
  dir_.Write("lanprobe.de.xml",
             R"(<t><e key="Link Test" value="Verbindungstest"/>)"
             R"(<e key="This test verifies that the NIC has a good link" value="Prueft"/></t>)");
  InitializeTranslator("de", false);
  LoadModuleCatalogs("lanprobe");
  NetLinkTest test(device_);
  EXPECT_EQ(test.caption(), "Verbindungstest");
  EXPECT_EQ(test.description(), "Prueft");
}

// Only "1", with or without a trailing newline, passes. The file is always written for eth7, so
// the case with an empty interface name fails even with "1" present.
TEST_F(LinkCheckTest, PassesOnlyWithTheCarrierUp) {
  struct Case {
    const char* carrier;  // nullptr: no carrier file
    const char* interfaceName;
    bool passes;
  };
  const Case cases[] = {
      {"1", "eth7", true},      {"1\n", "eth7", true}, {"0", "eth7", false}, {"", "eth7", false},
      {nullptr, "eth7", false}, {"1", "", false},  // no interface name: the adapter cannot be asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.carrier != nullptr ? c.carrier : "(none)") + " on '" +
                 c.interfaceName + "'");
    // Clears the previous case's carrier file so a missing-file case really has none.
    std::filesystem::remove_all(dir_.path() / "sys");
    if (c.carrier != nullptr) WriteCarrier("eth7", c.carrier);
    device_.setInterfaceId(c.interfaceName);
    NetLinkTest test(device_);
    if (c.passes) {
      EXPECT_EQ(Outcome(RunAsHost(test)), "passed");
    } else {
      EXPECT_THAT(Outcome(RunAsHost(test)), FailedWith("Did not detect an active link", ""));
    }
  }
}

// DoRun is called directly and throws MdaError on carrier "0". The elapsed clock time shows the
// one-second wait happened before the failure.
TEST_F(LinkCheckTest, WaitsOneSecondOfClockTimeBeforeAsking) {
  WriteCarrier("eth7", "0");
  NetLinkTest test(device_);
  XmlObject request("<runTest/>");
  const uint64_t before = TickCount();
  EXPECT_THROW(test.DoRun(request), MdaError);
  EXPECT_GE(TickCount() - before, 1000u);
}

}  // namespace
}  // namespace lanprobe
