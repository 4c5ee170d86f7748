// Tests of the adapter-socket layer that need no network: interface names the kernel would
// cut, IPv4 endpoints, and waits that keep real time whatever the component clock's speed.
#include "tc/network/linux/adapter_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "common/clock.h"

namespace lanprobe {
namespace {

// Both pin modes refuse these names with EINVAL, so even kWhenPermitted reports a failure instead
// of leaving the socket unbound.
TEST(AdapterSocketTest, InterfaceNamesTheKernelCannotTakeWholeAreRefused) {
  ScopedSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(socket.valid());
  // Cut to 15 characters, the second would name the first's adapter.
  for (const char* name : {"", "lpn0abcdefghijk9"}) {
    for (const InterfacePin pin : {InterfacePin::kRequired, InterfacePin::kWhenPermitted}) {
      const SocketStatus status = BindToAdapter(socket.get(), name, nullptr, 0, pin);
      EXPECT_FALSE(status.ok()) << "'" << name << "'";
      EXPECT_EQ(status.number(), EINVAL) << "'" << name << "'";
      EXPECT_NE(status.Text().find("is not usable"), std::string::npos) << status.Text();
    }
  }
}

TEST(AdapterSocketTest, Ipv4EndpointTakesDottedAddressesOnly) {
  sockaddr_in endpoint{};
  ASSERT_TRUE(Ipv4Endpoint("10.77.0.1", 9999, endpoint).ok());
  EXPECT_EQ(endpoint.sin_family, AF_INET);
  EXPECT_EQ(ntohs(endpoint.sin_port), 9999);
  EXPECT_EQ(ntohl(endpoint.sin_addr.s_addr), 0x0A4D0001u);
  // Three-part, IPv6, hostname and out-of-range forms are refused. The error text quotes the input
  // exactly, even when it is empty.
  for (const char* text : {"", "10.77.0", "fd00::1", "host", "10.77.0.256"}) {
    const SocketStatus status = Ipv4Endpoint(text, 1, endpoint);
    EXPECT_FALSE(status.ok()) << "'" << text << "'";
    std::string expected = "'";
    expected.append(text).append("' is not an IPv4 address");
    EXPECT_EQ(status.Text(), expected);
  }
}

// socketpair gives two connected ends. TearDown resets the clock speed to 1, so a faster clock
// does not leak into later tests even when a test fails.
class SocketWaitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0); }
  void TearDown() override { SetClockSpeed(1); }

  // -1 marks ends not yet created. Each test hands its ends to ScopedSocket, which owns them from
  // then on.
  int ends_[2] = {-1, -1};
};

TEST_F(SocketWaitTest, ReadySocketEndsTheWaitAtOnce) {
  const ScopedSocket a(ends_[0]);
  const ScopedSocket b(ends_[1]);
  ASSERT_EQ(::send(b.get(), "x", 1, 0), 1);
  // A byte is already waiting, so the wait returns ok without using its 10000 ms deadline.
  EXPECT_TRUE(WaitForSocket(a.get(), POLLIN, SteadyDeadline::After(10000)).ok());
}

TEST_F(SocketWaitTest, WaitKeepsRealTimeWhenTheComponentClockRunsFaster) {
  const ScopedSocket a(ends_[0]);
  const ScopedSocket b(ends_[1]);
  // The component clock runs 1000 times faster, yet a 200 ms wait must still take at least 199 ms
  // of real time and end with ETIMEDOUT, since nothing is ever sent.
  SetClockSpeed(1000);
  const auto start = std::chrono::steady_clock::now();
  const SocketStatus waited = WaitForSocket(a.get(), POLLIN, SteadyDeadline::After(200));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(waited.number(), ETIMEDOUT);
  EXPECT_GE(elapsed, std::chrono::milliseconds(199));
}

}  // namespace
}  // namespace lanprobe
