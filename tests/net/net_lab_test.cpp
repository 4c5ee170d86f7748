// The private network itself: the peer is reachable over the veth pair, and only there.
#include "net/net_lab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace lanprobe::testing {
namespace {

TEST_F(NetLabTest, PeerAnswersOverTheVethPairAndCarrierFollowsIt) {
  PeerNamespace peer;
  ASSERT_TRUE(peer.valid());
  VethPair link(peer, "lpn0", "lpp0");
  ASSERT_TRUE(link.valid());

  // A UDP socket opened in the peer answers a datagram sent from the test's namespace.
  int server = -1;
  peer.Enter([&] { server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(40000);
  ::inet_pton(AF_INET, link.remoteAddress().c_str(), &address.sin_addr);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  timeval wait{2, 0};
  ::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  const int client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  ASSERT_EQ(::sendto(client, "hello", 5, 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
            5);
  char buffer[16] = {};
  EXPECT_EQ(::recv(server, buffer, sizeof buffer, 0), 5);
  ::close(client);
  ::close(server);

  std::ifstream mac("/sys/class/net/lpn0/address");
  std::string text;
  mac >> text;
  EXPECT_EQ(text, "02:00:00:00:4d:01");
  EXPECT_EQ(link.localMac(), "02-00-00-00-4D-01");

  link.SetRemoteUp(false);
  EXPECT_TRUE(link.WaitForCarrier(false));
  link.SetRemoteUp(true);
  EXPECT_TRUE(link.WaitForCarrier(true));
}

TEST_F(NetLabTest, OnlyLoopbackAndOurOwnInterfacesAreVisible) {
  // The machine's interfaces are not in this namespace, so nothing can reach their networks.
  std::ifstream routes("/proc/net/route");
  std::string header, line;
  std::getline(routes, header);
  EXPECT_FALSE(std::getline(routes, line)) << "unexpected route: " << line;
}

}  // namespace
}  // namespace lanprobe::testing
