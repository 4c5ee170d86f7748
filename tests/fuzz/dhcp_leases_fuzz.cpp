// libFuzzer target: lease files as discovery reads them for an adapter's DHCP server: one text
// in systemd-networkd's form and in dhclient's, read alone and from the places the clients keep
// their leases.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "tc/network/linux/dhcp_leases.h"

using lanprobe::fuzz::Expect;

namespace {

bool IsEmptyOrIpv4(const std::string& text) {
  in_addr address{};
  return text.empty() || ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  lanprobe::fuzz::EnterScratchDirectory(argc, argv);
  lanprobe::fuzz::WriteScratchFile("sys/class/net/eth0/ifindex", "2\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = lanprobe::fuzz::AsText(data, size);
  Expect(IsEmptyOrIpv4(lanprobe::ParseNetworkdLease(text)), "networkd's server is an address");
  for (const std::string_view name : {"eth0", "eth1", "\"eth0"}) {
    Expect(IsEmptyOrIpv4(lanprobe::ParseDhclientLeases(text, name)),
           "dhclient's server is an address");
  }
  Expect(lanprobe::ParseDhclientLeases(text, "").empty(), "no interface has no server");

  lanprobe::fuzz::WriteScratchFile("run/systemd/netif/leases/2", text);
  lanprobe::fuzz::WriteScratchFile("var/lib/NetworkManager/internal-1-eth0.lease", text);
  lanprobe::fuzz::WriteScratchFile("var/lib/dhcp/dhclient.eth0.leases", text);
  Expect(IsEmptyOrIpv4(lanprobe::FindDhcpServer("eth0")), "the server found is an address");
  return 0;
}
