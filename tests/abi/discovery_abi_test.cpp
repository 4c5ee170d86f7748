// Discovery through the exports on the fixture machine with several adapters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abi/component_fixture.h"

namespace lanprobe::testing {
namespace {

class DiscoveryAbiTest : public ComponentFixture {
 protected:
  ScopedEnv sysroot_{"LANPROBE_SYSROOT", LANPROBE_FIXTURES_DIR "/several"};
};

// The device element of `name` in an idResult, or "" when absent.
std::string DeviceElement(const std::string& reply, const std::string& name) {
  const size_t start = reply.find("<device name=\"" + name + "\"");
  if (start == std::string::npos) return "";
  return reply.substr(start, reply.find("</device>", start) - start);
}

TEST_F(DiscoveryAbiTest, IdListsEveryPciAdapterInEnumerationOrderWithPciOrderCaptions) {
  Start();
  const std::string reply = library().Execute("<id/>");
  struct Expected {
    const char* name;
    const char* caption;
    const char* mac;
    const char* manufacturer;
  };
  const std::vector<Expected> adapters = {
      {"eth0", "Network Controller 2", "3C-97-0E-11-22-33", "Intel"},
      {"eth1", "Network Controller 1", "52-54-00-12-34-05", "QX"},
      {"eth2", "Network Controller 3", "00-02-C9-12-34-56", "Mellanox"},
      {"eth3", "Network Controller 4, Slot 0", "00-10-18-AB-CD-EF", "Broadcom"},
      {"eth4", "Network Controller 5, Slot 2", "00-15-17-AA-00-00", "Intel"},
      {"eth5", "Network Controller 6, Slot 2", "00-15-17-AA-00-01", "Intel"},
  };
  for (const Expected& adapter : adapters) {
    const std::string element = DeviceElement(reply, adapter.name);
    ASSERT_FALSE(element.empty()) << adapter.name << "\n" << reply;
    EXPECT_NE(element.find(std::string("caption=\"") + adapter.caption + "\""), std::string::npos)
        << element;
    EXPECT_NE(element.find(std::string("value=\"") + adapter.mac + "\""), std::string::npos)
        << element;
    EXPECT_NE(element.find(std::string("caption=\"Manufacturer\" value=\"") +
                           adapter.manufacturer + "\""),
              std::string::npos)
        << element;
  }
  EXPECT_TRUE(DeviceElement(reply, "eth6").empty()) << "lo and veth0 are not adapters";

  // The Broadcom's hardware ID decodes to subsystem 1234 of vendor 5678.
  const std::string broadcom = DeviceElement(reply, "eth3");
  EXPECT_NE(broadcom.find("name=\"SubDevID\" caption=\"Sub Device ID\" value=\"1234\""),
            std::string::npos);
  EXPECT_NE(broadcom.find("name=\"SubVenID\" caption=\"Sub Vendor ID\" value=\"5678\""),
            std::string::npos);
  EXPECT_NE(broadcom.find("value=\"Inactive\""), std::string::npos);

  // A second identification keeps the devices it already knows.
  EXPECT_EQ(library().Execute("<id/>"), reply);
}

TEST_F(DiscoveryAbiTest, CatalogHoldsTheTemplateDevice) {
  Start();
  const std::string reply = library().Execute("<catalog/>");
  EXPECT_EQ(reply.rfind("<catResult>\n  <device name=\"eth\" class=\"networkDevice\" "
                        "caption=\"Network Controller\"",
                        0),
            0u)
      << reply;
}

}  // namespace
}  // namespace lanprobe::testing
