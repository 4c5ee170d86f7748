// Finding the adapter a user means by its names or its MAC address.
#include "device_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lanprobe::cli {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

// Colon, dash, dotted and bare spellings in any letter case all reduce to twelve upper-case hex
// digits without separators.
TEST(CliDeviceNames, MacAddressSpellings) {
  for (const char* same : {"00:10:18:ab:cd:ef", "00-10-18-AB-CD-EF", "0010.18ab.cdef",
                           "001018abcdef", "00:10:18:AB:cd:Ef"}) {
    EXPECT_EQ(CanonicalMac(same), "001018ABCDEF") << same;
  }
  // Anything else yields an empty string: five or seven groups, separators mixed within one
  // address, a one-digit group, a non-hex digit, eleven digits, or an interface name.
  for (const char* other :
       {"", "eth0", "00:10:18:ab:cd", "00:10:18:ab:cd:ef:01", "00:10-18:ab:cd:ef",
        "0:10:18:ab:cd:ef", "00:10:18:ab:cd:eg", "001018abcde", "enp2s0"}) {
    EXPECT_EQ(CanonicalMac(other), "") << other;
  }
}

DeviceRow Adapter(std::string name, std::string interfaceName, std::string mac) {
  DeviceRow row;
  row.name = std::move(name);
  row.interfaceName = std::move(interfaceName);
  row.mac = std::move(mac);
  return row;
}

class CliDeviceLookup : public ::testing::Test {
 protected:
  // eth1's kernel name eth0 collides with eth0's component name, and eth2 has no interface and a
  // "-" MAC, so lookups must cope with both.
  CliDeviceLookup() {
    devices_.push_back(Adapter("eth0", "eno1", "3C-97-0E-11-22-33"));
    devices_.push_back(Adapter("eth1", "eth0", "00-10-18-AB-CD-EF"));
    devices_.push_back(Adapter("eth2", "", "-"));
  }

  // Returns the found adapter's component name, or the error text after "error: ".
  std::string Found(const std::string& argument) {
    std::string error;
    const DeviceRow* row = FindDevice(devices_, argument, error);
    return row == nullptr ? "error: " + error : row->name;
  }

  std::vector<DeviceRow> devices_;
};

TEST_F(CliDeviceLookup, ByEitherNameOrMac) {
  const std::pair<const char*, const char*> cases[] = {
      {"eth0", "eth0"},  // the component's name comes before a kernel name alike
      {"eno1", "eth0"},
      {"eth2", "eth2"},
      {"3c:97:0e:11:22:33", "eth0"},
      {"00-10-18-ab-cd-ef", "eth1"},
      {"001018ABCDEF", "eth1"},
  };
  for (const auto& [argument, device] : cases) EXPECT_EQ(Found(argument), device) << argument;
}

TEST_F(CliDeviceLookup, AnUnknownNameListsBothNamesOfEveryAdapter) {
  EXPECT_THAT(Found("enp9s0"), AllOf(HasSubstr("no adapter is named enp9s0"),
                                     HasSubstr("known: eth0 (eno1), eth1 (eth0), eth2")));
  EXPECT_THAT(Found(""), HasSubstr("known:"));
  // Names are matched case-sensitively.
  EXPECT_THAT(Found("ETH0"), HasSubstr("no adapter"));
  EXPECT_THAT(Found("00:00:00:00:00:00"), HasSubstr("no adapter"));
  std::string error;
  // With no adapters at all the message says so instead of listing none.
  EXPECT_EQ(FindDevice({}, "eth0", error), nullptr);
  EXPECT_THAT(error, HasSubstr("this machine has none"));
}

TEST_F(CliDeviceLookup, AMacSharedByTwoAdaptersNamesBoth) {
  // The same MAC in another spelling on eth2 makes the lookup ambiguous: it fails and names both
  // adapters instead of taking the first.
  devices_[2].mac = "3c-97-0e-11-22-33";
  EXPECT_THAT(Found("3C:97:0E:11:22:33"),
              AllOf(HasSubstr("more than one adapter"), HasSubstr("eth0 (eno1), eth2")));
}

}  // namespace
}  // namespace lanprobe::cli
