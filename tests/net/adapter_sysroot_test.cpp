// Discovery of a live veth made a PCI adapter by its sysroot: real MAC address, link and IPv4
// address, through the exports as a host sees them.
#include <gtest/gtest.h>

#include <string>

#include "abi/component_fixture.h"
#include "net/net_lab.h"

namespace lanprobe::testing {
namespace {

class AdapterSysrootTest : public ComponentFixture {
 protected:
  void SetUp() override {
    if (!InPrivateNetwork()) GTEST_SKIP() << "needs root for a private network namespace";
    ComponentFixture::SetUp();
  }
};

TEST_F(AdapterSysrootTest, IdReportsTheLiveInterfaceWithItsAddressAndLink) {
  PeerNamespace peer;
  VethPair link(peer, "lpn0", "lpp0");
  ASSERT_TRUE(link.valid());
  ScopedTempDir machine;
  ASSERT_TRUE(MakeAdapterSysroot(machine.path().string(), "lpn0"));
  ScopedEnv sysroot("LANPROBE_SYSROOT", machine.path().c_str());
  Start();
  const std::string reply = library().Execute("<id/>");
  EXPECT_NE(reply.find("value=\"" + link.localMac() + "\""), std::string::npos) << reply;
  EXPECT_NE(reply.find("value=\"" + link.localAddress() + "\""), std::string::npos) << reply;
  EXPECT_NE(reply.find("caption=\"Link Status\" value=\"Active\""), std::string::npos) << reply;
}

}  // namespace
}  // namespace lanprobe::testing
