/*
 * Checks that hardware ID strings decode into vendor, device and subsystem ids only when a
 * subsystem part is present, and that vendor ids map to manufacturer names.
 */
#include "tc/network/adapter_discovery.h"

#include <gtest/gtest.h>

namespace lanprobe {
namespace {

TEST(AdapterDiscoveryTest, HardwareIdsDecodeByTheirForm) {
  struct Case {
    const char* id;
    bool decoded;
    PciIds ids;
  };
  // In the first case, SUBSYS_12345678 splits into subsystem 0x5678 and subsystem vendor 0x1234.
  // Leading text and lowercase hex still decode. A string with no subsystem, a USB id and an empty
  // string give no result.
  const Case cases[] = {
      {"PCI\\VEN_14E4&DEV_1659&SUBSYS_12345678&REV_21", true, {0x14E4, 0x1659, 0x5678, 0x1234}},
      {"XX PCI\\VEN_8086&DEV_10d3&SUBSYS_70441f7a", true, {0x8086, 0x10D3, 0x1F7A, 0x7044}},
      {"PCI_165914E4ZZZZZZZZ12345678", true, {0x14E4, 0x1659, 0x5678, 0x1234}},
      {"PCI\\VEN_14E4&DEV_1659", false, {}},
      {"USB\\VID_0BDA&PID_8153", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    const auto ids = DecodeHardwareId(c.id);
    // ASSERT makes a mismatch in whether a result exists end the test before the fields are
    // compared.
    ASSERT_EQ(ids.has_value(), c.decoded) << c.id;
    if (!ids) continue;
    EXPECT_EQ(ids->vendor, c.ids.vendor) << c.id;
    EXPECT_EQ(ids->device, c.ids.device) << c.id;
    EXPECT_EQ(ids->subsystemVendor, c.ids.subsystemVendor) << c.id;
    EXPECT_EQ(ids->subsystem, c.ids.subsystem) << c.id;
  }
}

TEST(AdapterDiscoveryTest, ManufacturersByVendor) {
  EXPECT_STREQ(ManufacturerOf(0x8086), "Intel");
  EXPECT_STREQ(ManufacturerOf(0x14E4), "Broadcom");
  EXPECT_STREQ(ManufacturerOf(0x15B3), "Mellanox");
  EXPECT_STREQ(ManufacturerOf(0x10DF), "QX");
}

}  // namespace
}  // namespace lanprobe
