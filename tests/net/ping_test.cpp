// The ping test against real peers in network namespaces: kernel echo replies,
// silent targets, a peer that stops answering, stray ICMP that must not pass,
// the adapter pinning, IPv6, and the unprivileged ping socket.
#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/xml_object.h"
#include "net/net_lab.h"
#include "tc/network/checks/ping_check.h"
#include "tc/network/echo_reply.h"
#include "tc/network/icmp_echo.h"
#include "tc/network/internet_checksum.h"
#include "tc/network/network_device.h"

namespace lanprobe::testing {
namespace {

// The one-second pauses between echoes and the one-second time-outs pass ten
// times faster.
constexpr double kClockSpeed = 10.0;

// Holds what Ping reads from the result XML. When there are several error or output children, the
// last one wins. A field stays empty when its element is absent.
struct Outcome {
  std::string state;
  std::string errorCaption;
  std::string errorText;
  std::string output;
};

// Each search restarts one character past the previous hit, so overlapping matches are counted
// too. For example, "aaa" contains "aa" twice.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Only the family and address are set, so the port stays 0. The raw sockets below ignore ports
// anyway.
sockaddr_in Ipv4(const std::string& address) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  ::inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr);
  return socketAddress;
}

// Answers echo requests inside the peer in its own way, with the kernel's own
// answers there switched off: the first few correctly, or only with strays.
class Responder {
 public:
  enum class Mode {
    kAnswerFirst,  // correct replies to the first `answers` requests, then silence
    kStrays,       // wrong identifier, stale sequence, wrong type, wrong source
  };

  // Each setup step that fails returns early without starting the thread. running() then reports
  // false, which is why the tests assert on it before pinging. The second socket is bound only in
  // kStrays mode.
  Responder(const PeerNamespace& peer, Mode mode, int answers = 0)
      : mode_(mode), answers_(answers) {
    // If the peer's kernel kept answering, its correct replies would pass the ping whatever this
    // responder sends.
    if (peer.Run({"sysctl", "-q", "-w", "net.ipv4.icmp_echo_ignore_all=1"}) != 0) return;
    // A socket belongs to the network namespace that is current when it is created. Opening both
    // inside Enter places them in the peer.
    peer.Enter([&] {
      socket_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
      other_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    });
    if (socket_ < 0 || other_ < 0) return;
    // Strays in the name of another host on the same subnet.
    if (mode_ == Mode::kStrays) {
      // The extra address must exist in the peer before bind can succeed. Once bound, `other_`
      // sends replies from a source the pinger never targeted.
      if (peer.Run({"ip", "addr", "add", "10.77.0.3/24", "dev", "lpp0"}) != 0) return;
      const sockaddr_in another = Ipv4("10.77.0.3");
      if (::bind(other_, reinterpret_cast<const sockaddr*>(&another), sizeof another) != 0) return;
    }
    // The thread starts only after both sockets are ready, because Serve uses socket_ and other_
    // without checking them.
    thread_ = std::thread([this] { Serve(); });
  }
  // stop_ is set before the join, so Serve leaves its loop within one 20 ms poll. The sockets are
  // closed only after the thread can no longer use them.
  ~Responder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
    if (other_ >= 0) ::close(other_);
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  bool running() const { return thread_.joinable(); }
  // The count is atomic because Serve increments it on its own thread while the test reads it.
  int requests() const { return requests_.load(); }

 private:
  // The 20 ms poll lets stop_ be noticed promptly. The 30-second limit bounds the loop regardless
  // of stop_. A raw ICMP socket delivers the IP header as well, so IcmpAfterIpHeader strips it,
  // and anything that is not an echo request is skipped.
  void Serve() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // 65535 bytes hold any IPv4 datagram whole.
    std::vector<uint8_t> buffer(65535);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd wait{socket_, POLLIN, 0};
      if (::poll(&wait, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t got = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &length);
      if (got <= 0) continue;
      const auto icmp = IcmpAfterIpHeader(std::span<const uint8_t>(buffer.data(), got));
      if (!icmp || (*icmp)[0] != kIcmpEchoRequest) continue;
      const std::vector<uint8_t> request(icmp->begin(), icmp->end());
      // Requests are numbered from 1. With answers_ = 3, requests 1 to 3 are answered and request
      // 4 is counted but gets nothing.
      const int number = ++requests_;
      if (mode_ == Mode::kAnswerFirst) {
        if (number <= answers_) Send(socket_, from, Reply(request, kIcmpEchoReply, 0, 0));
        continue;
      }
      // Each request gets four replies, and each is wrong in exactly one respect. The pinger can
      // only stay unpassed by checking identifier, sequence, type and source.
      Send(socket_, from, Reply(request, kIcmpEchoReply, 1, 0));   // another identifier
      Send(socket_, from, Reply(request, kIcmpEchoReply, 0, -1));  // the previous echo's
      Send(socket_, from, Reply(request, 3, 0, 0));                // unreachable
      Send(other_, from, Reply(request, kIcmpEchoReply, 0, 0));    // right, but not the target
    }
  }

  // The request is taken by value and its copy is rewritten. The type changes, and the identifier
  // (bytes 4–5) and sequence (bytes 6–7) are shifted as 16-bit words in memory order, wrapping
  // modulo 65536. The checksum field is zeroed before the new sum is computed, so the old value
  // does not enter it.
  static std::vector<uint8_t> Reply(std::vector<uint8_t> message, uint8_t type, int identifierShift,
                                    int sequenceShift) {
    message[0] = type;
    message[2] = message[3] = 0;
    uint16_t word = 0;
    std::memcpy(&word, &message[4], 2);
    word = static_cast<uint16_t>(word + identifierShift);
    std::memcpy(&message[4], &word, 2);
    std::memcpy(&word, &message[6], 2);
    word = static_cast<uint16_t>(word + sequenceShift);
    std::memcpy(&message[6], &word, 2);
    const uint16_t checksum = InternetChecksum(message);
    std::memcpy(&message[2], &checksum, 2);
    return message;
  }

  static void Send(int socket, const sockaddr_in& to, const std::vector<uint8_t>& message) {
    ::sendto(socket, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
  }

  Mode mode_;
  int answers_;
  // -1 marks a socket that was never opened, so the destructor closes only real descriptors.
  int socket_ = -1;
  int other_ = -1;
  // stop_ is atomic because the destructor writes it on the test thread while Serve reads it.
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// Each test gets a fresh peer namespace joined to this one by the veth pair lpn0/lpp0. The device
// under test takes the local end's name, address and MAC. Time runs at kClockSpeed.
class PingTest : public NetLabTest {
 protected:
  void SetUp() override {
    NetLabTest::SetUp();
    // If the base fixture skipped, there is no namespace to link, so setup stops here.
    if (IsSkipped()) return;
    SetClockSpeed(kClockSpeed);
    ASSERT_TRUE(peer.valid());
    link = std::make_unique<VethPair>(peer, "lpn0", "lpp0");
    ASSERT_TRUE(link->valid());
    device.setInterfaceId(link->local());
    device.setIpAddress(link->localAddress());
    device.setMacAddress(link->localMac());
  }
  // Resets the clock so the speed-up does not carry into later tests.
  void TearDown() override { SetClockSpeed(1.0); }

  // Runs pingTest through NetCableTest with a one-second time-out and no retries, then copies the
  // result's state, last error and last output into an Outcome.
  Outcome Ping(const std::string& target) {
    NetCableTest test(device);
    XmlObject request;
    request.name = "runTest";
    request.SetAttribute("device", device.name());
    request.SetAttribute("test", "pingTest");
    request.SetAttribute("remoteIP", target);
    request.SetAttribute("timeout", "1");
    request.SetAttribute("retries", "0");
    const XmlObject result(test.run(request));
    Outcome outcome;
    outcome.state = result.GetAttribute("currentState");
    for (const XmlObject* error : result.FindChildren("error")) {
      outcome.errorCaption = error->GetAttribute("caption");
      outcome.errorText = error->value;
    }
    for (const XmlObject* output : result.FindChildren("output")) outcome.output = output->value;
    return outcome;
  }

  // Members are destroyed in reverse order, so the veth pair goes before the namespace it reaches
  // into.
  PeerNamespace peer;
  std::unique_ptr<VethPair> link;
  NetworkDevice device{"eth0"};
};

TEST_F(PingTest, PeerThatAnswersPassesAndItsTimesAreShown) {
  const Outcome outcome = Ping(link->remoteAddress());
  EXPECT_EQ(outcome.state, "passed") << outcome.errorCaption;
  // Four reply lines each carry a time. A fifth line ending in " ms" and a single min/avg/max
  // summary follow them.
  EXPECT_EQ(Count(outcome.output, "Reply from 10.77.0.2: time="), 4u) << outcome.output;
  EXPECT_EQ(Count(outcome.output, " ms\n"), 5u) << outcome.output;
  EXPECT_EQ(Count(outcome.output, "min/avg/max = "), 1u) << outcome.output;

  // With no target given, the adapter pings its own address.
  EXPECT_EQ(Ping("").state, "passed");
}

TEST_F(PingTest, SilentTargetsFail) {
  // Nobody on the subnet has this address.
  const Outcome nobody = Ping("10.77.0.99");
  EXPECT_EQ(nobody.state, "failed");
  EXPECT_EQ(nobody.errorCaption, "Could not ping remote machine");
  EXPECT_EQ(Count(nobody.output, "time="), 0u);

  // The peer exists and is reachable but no longer answers, so failure here comes from silence
  // alone.
  ASSERT_EQ(peer.Run({"sysctl", "-q", "-w", "net.ipv4.icmp_echo_ignore_all=1"}), 0);
  const Outcome ignoring = Ping(link->remoteAddress());
  EXPECT_EQ(ignoring.state, "failed");
  EXPECT_EQ(ignoring.errorCaption, "Could not ping remote machine");
}

TEST_F(PingTest, TargetTheResolverRejectsFails) {
  // Not an address; the name lookup cannot leave the private network either.
  const Outcome outcome = Ping("999.1.1.1");
  EXPECT_EQ(outcome.state, "failed");
  EXPECT_EQ(outcome.errorCaption, "Could not ping remote machine");
  EXPECT_NE(outcome.errorText.find("IP address:  999.1.1.1"), std::string::npos)
      << outcome.errorText;
}

TEST_F(PingTest, TargetThatStopsAfterThreeEchoesFails) {
  Responder responder(peer, Responder::Mode::kAnswerFirst, 3);
  ASSERT_TRUE(responder.running());
  const Outcome outcome = Ping(link->remoteAddress());
  EXPECT_EQ(outcome.state, "failed");
  EXPECT_EQ(outcome.errorCaption, "Could not ping remote machine");
  // Three replies are timed and the fourth echo goes unanswered. requests() == 4 shows the pinger
  // sent exactly four echoes and stopped.
  EXPECT_EQ(Count(outcome.output, "time="), 3u) << outcome.output;
  EXPECT_EQ(responder.requests(), 4);
}

TEST_F(PingTest, StrayIcmpDoesNotPassForTheTarget) {
  Responder responder(peer, Responder::Mode::kStrays);
  ASSERT_TRUE(responder.running());
  const Outcome outcome = Ping(link->remoteAddress());
  EXPECT_EQ(outcome.state, "failed");
  EXPECT_EQ(outcome.errorCaption, "Could not ping remote machine");
  // At least one request reached the responder. The failure therefore comes from rejecting the
  // strays, not from sending nothing.
  EXPECT_GE(responder.requests(), 1);
}

TEST_F(PingTest, InterfaceNameTheKernelWouldCutDoesNotReachItsNamesake) {
  // Cut to 15 characters, "lpn0abcdefghijk9" would name this adapter.
  PeerNamespace otherPeer;
  ASSERT_TRUE(otherPeer.valid());
  VethPair longName(otherPeer, "lpn0abcdefghijk", "lpp2", 79);
  ASSERT_TRUE(longName.valid());
  EchoRequest request;
  request.target = longName.remoteAddress();
  request.bindAddress = longName.localAddress();
  request.interfaceName = longName.local();
  request.timeoutMs = 1000;
  EchoReport report;
  ASSERT_TRUE(PingFourTimes(request, report));

  // Appending "9" makes a 16-character name. Cut to 15 characters it would match the real adapter,
  // so the ping must fail with no replies rather than go out through it.
  request.interfaceName = longName.local() + "9";
  EXPECT_FALSE(PingFourTimes(request, report));
  EXPECT_TRUE(report.replies.empty());
}

TEST_F(PingTest, EchoesCannotLeaveThroughAnotherAdapter) {
  // A second adapter on its own subnet; the first peer could answer it through
  // a default route back to us.
  PeerNamespace otherPeer;
  ASSERT_TRUE(otherPeer.valid());
  VethPair other(otherPeer, "lpn1", "lpp1", 78);
  ASSERT_TRUE(other.valid());
  // The default route lets the peer answer an echo whose source is lpn1's address, through lpn0.
  ASSERT_EQ(peer.Run({"ip", "route", "add", "default", "via", link->localAddress()}), 0);

  EchoRequest request;
  request.target = link->remoteAddress();
  request.bindAddress = other.localAddress();
  request.timeoutMs = 1000;
  EchoReport report;
  // Unpinned, the echo takes the route through lpn0 and is answered ...
  ASSERT_TRUE(PingFourTimes(request, report));
  // ... pinned to lpn1 it cannot reach the peer.
  request.interfaceName = other.local();
  EXPECT_FALSE(PingFourTimes(request, report));
  EXPECT_TRUE(report.replies.empty());

  request.interfaceName = "lpn9";  // no such adapter: no fallback to another one
  EXPECT_FALSE(PingFourTimes(request, report));
}

// The same request first succeeds over IPv4, then switches to the IPv6 addresses of the same link.
TEST_F(PingTest, Ipv6TargetsAreEchoedAfterIpv4Ones) {
  EchoRequest request;
  request.target = link->remoteAddress();
  request.bindAddress = link->localAddress();
  request.interfaceName = link->local();
  request.timeoutMs = 1000;
  EchoReport report;
  ASSERT_TRUE(PingFourTimes(request, report));

  request.target = link->remoteAddress6();
  request.bindAddress = link->localAddress6();
  ASSERT_TRUE(PingFourTimes(request, report));
  EXPECT_EQ(report.target, "fd00:77::2");
  ASSERT_EQ(report.replies.size(), 4u);
  EXPECT_EQ(report.replies[0].source, "fd00:77::2");

  // With the peer's IPv6 echo answers off, the ping fails. This shows the earlier IPv6 pass came
  // from real replies.
  ASSERT_EQ(peer.Run({"sysctl", "-q", "-w", "net.ipv6.icmp.echo_ignore_all=1"}), 0);
  EXPECT_FALSE(PingFourTimes(request, report));
}

// Makes the calling thread (only) lose the right to open raw sockets.
bool DropRawSocketRight() {
  // Version 3 headers take two 32-bit capability words. Pid 0 addresses the calling thread,
  // because Linux keeps capabilities per thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // CAP_NET_RAW is 13, so it is bit 13 of data[0]. Clearing it from permitted as well as effective
  // means the thread cannot raise it again.
  const uint32_t bit = 1u << (CAP_NET_RAW % 32);
  data[CAP_NET_RAW / 32].effective &= ~bit;
  data[CAP_NET_RAW / 32].permitted &= ~bit;
  return ::syscall(SYS_capset, &header, data) == 0;
}

// "0 0" lets group 0 open unprivileged ICMP datagram sockets. The pings run on a separate thread
// so that only that thread loses CAP_NET_RAW.
TEST_F(PingTest, WithoutRawSocketsThePingSocketServes) {
  ASSERT_EQ(RunProgram({"sysctl", "-q", "-w", "net.ipv4.ping_group_range=0 0"}), 0);
  bool dropped = false;
  int rawError = 0;
  bool passed4 = false;
  bool passed6 = false;
  EchoReport report6;
  std::thread unprivileged([&] {
    dropped = DropRawSocketRight();
    const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    rawError = raw < 0 ? errno : 0;
    if (raw >= 0) ::close(raw);
    EchoRequest request;
    request.target = link->remoteAddress();
    request.bindAddress = link->localAddress();
    request.interfaceName = link->local();
    request.timeoutMs = 1000;
    EchoReport report;
    passed4 = PingFourTimes(request, report);
    request.target = link->remoteAddress6();
    request.bindAddress = link->localAddress6();
    passed6 = PingFourTimes(request, report6);
  });
  // The join orders the thread's plain writes before the reads below.
  unprivileged.join();
  // "1 0" is an empty range that turns ping sockets off again. It is reset before any assertion
  // can end the test early.
  RunProgram({"sysctl", "-q", "-w", "net.ipv4.ping_group_range=1 0"});
  ASSERT_TRUE(dropped);
  // EPERM on the raw socket proves the passing pings went through the ping socket.
  ASSERT_EQ(rawError, EPERM);
  EXPECT_TRUE(passed4);
  EXPECT_TRUE(passed6);
  EXPECT_EQ(report6.replies.size(), 4u);
}

}  // namespace
}  // namespace lanprobe::testing
