// The wake-on-LAN test over a veth pair: a wake-up server in the peer namespace answers the
// discovery broadcast and acknowledges (or not) the request; the power-off is a marker file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/xml_object.h"
#include "net/net_lab.h"
#include "support/scoped_temp_dir.h"
#include "tc/network/checks/wake_on_lan_check.h"
#include "tc/network/network_device.h"
#include "tc/network/wake_up_request.h"

namespace lanprobe::testing {
namespace {

using namespace std::chrono_literals;

/// How the server answers.
struct ServerScript {
  bool answerDiscovery = true;
  std::chrono::milliseconds discoveryDelay{0};
  /// Whether a request connection is expected after the discovery.
  bool serveRequest = true;
  /// Sent on the request connection, one segment each, with a pause between.
  std::vector<std::string> acknowledgement = {"OK for Wake ", "Up!!!"};
};

// A wake-up server in the peer namespace. Its sockets are open and its thread is already
// waiting on them when the constructor returns, so the 15 ms discovery window is ample.
class WakeUpServer {
 public:
  WakeUpServer(const PeerNamespace& peer, ServerScript script) : script_(std::move(script)) {
    peer.Enter([&] {
      udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    });
    const int on = 1;
    ::setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);  // the broadcast reaches only a wildcard socket
    any.sin_port = htons(kWakeUpDiscoveryPort);
    ok_ = ::bind(udp_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
    any.sin_port = htons(kWakeUpRequestPort);
    ok_ = ok_ && ::bind(tcp_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
          ::listen(tcp_, 4) == 0;
    if (ok_) thread_ = std::thread([this] { Serve(); });
  }
  ~WakeUpServer() {
    if (thread_.joinable()) thread_.join();
    ::close(udp_);
    ::close(tcp_);
  }
  WakeUpServer(const WakeUpServer&) = delete;
  WakeUpServer& operator=(const WakeUpServer&) = delete;

  bool ok() const { return ok_; }
  /// Waits for the server to finish; what it received.
  void Finish() {
    if (thread_.joinable()) thread_.join();
  }
  const std::string& discovery() const { return discovery_; }
  const std::string& discoverySource() const { return discoverySource_; }
  const std::string& request() const { return request_; }

 private:
  static bool Readable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
  }

  void Serve() {
    // The answer has 15 ms to arrive: on a busy machine, let this thread run as soon as the
    // datagram is in (best effort; it only ever blocks in poll).
    sched_param priority{};
    priority.sched_priority = 1;
    ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority);
    if (!Readable(udp_, 5000)) return;
    char datagram[128];
    sockaddr_in source{};
    socklen_t sourceLength = sizeof source;
    const ssize_t n = ::recvfrom(udp_, datagram, sizeof datagram, 0,
                                 reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (n < 0) return;
    discovery_.assign(datagram, static_cast<size_t>(n));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &source.sin_addr, text, sizeof text);
    discoverySource_ = text;
    if (!script_.answerDiscovery) return;
    std::this_thread::sleep_for(script_.discoveryDelay);
    ::sendto(udp_, "here", 4, 0, reinterpret_cast<sockaddr*>(&source), sourceLength);
    if (!script_.serveRequest) return;

    if (!Readable(tcp_, 5000)) return;
    const int connection = ::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    // The request ends with its last field; read until it is complete or the client stops.
    char buffer[256];
    for (int reads = 0; reads < 20 && request_.find("Wait=30") == std::string::npos; ++reads) {
      if (!Readable(connection, 5000)) break;
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request_.append(buffer, static_cast<size_t>(got));
    }
    for (const std::string& segment : script_.acknowledgement) {
      ::send(connection, segment.data(), segment.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(50ms);
    }
    ::close(connection);
  }

  ServerScript script_;
  int udp_ = -1;
  int tcp_ = -1;
  bool ok_ = false;
  std::string discovery_;
  std::string discoverySource_;
  std::string request_;
  std::thread thread_;
};

class WolTest : public PeerLinkTest {
 protected:
  void SetUp() override {
    PeerLinkTest::SetUp();
    if (!Linked()) return;
    device_.setInterfaceId("lpn0");
    device_.setIpAddress("10.77.0.1");
    device_.setMacAddress("02-00-00-00-4D-01");
  }

  XmlObject Run(const char* retries = "0") {
    XmlObject request("<runTest device='eth1' test='WOLTest'/>");
    request.SetAttribute("retries", retries);
    return XmlObject(test_.run(request));
  }

  static std::string ErrorCaption(const XmlObject& result) {
    const auto errors = result.FindChildren("error");
    return errors.empty() ? std::string() : errors[0]->GetAttribute("caption");
  }

  std::string State() const { return dir_.Read("nicstate.ini"); }
  bool PoweredOff() const { return std::filesystem::exists(marker_); }

  ScopedTempDir dir_{true};
  const std::string marker_ = dir_.File("powered-off");
  // Every run powers off by touching a file, never the machine.
  ScopedEnv powerOff_{"LANPROBE_POWEROFF_COMMAND", ("touch " + marker_).c_str()};
  NetworkDevice device_{"eth1"};
  NICWolTest test_{&device_};
};

TEST_F(WolTest, CycleRequestsWakeUpPowersOffThenPassesAndStartsAgain) {
  {
    WakeUpServer server(*peer_, {});
    ASSERT_TRUE(server.ok());
    // Default retries: a second try of the same run must not take the fresh "PowerDown"
    // for a completed cycle.
    const XmlObject result = Run("1");
    server.Finish();
    EXPECT_EQ(server.discovery(), "Searching for NIC Hub...");
    EXPECT_EQ(server.discoverySource(), "10.77.0.1");
    EXPECT_EQ(server.request(),
              "OK for Wake Up??? MAC=02000000"
              "4D01 Delay=5 Retry=5 Wait=30");
    EXPECT_EQ(test_.macAddress(), "020000004D01");
    EXPECT_NE(result.GetAttribute("currentState"), "passed");
    EXPECT_EQ(State(), "PowerDown");
    EXPECT_TRUE(PoweredOff());
  }

  // The machine came back.
  std::filesystem::remove(marker_);
  EXPECT_EQ(Run().GetAttribute("currentState"), "passed");
  EXPECT_EQ(State(), " ");
  EXPECT_FALSE(PoweredOff());

  // The next run is a new cycle.
  WakeUpServer server(*peer_, {});
  ASSERT_TRUE(server.ok());
  Run();
  server.Finish();
  EXPECT_EQ(server.discovery(), "Searching for NIC Hub...");
  EXPECT_EQ(State(), "PowerDown");
  EXPECT_TRUE(PoweredOff());
}

TEST_F(WolTest, ShortAcknowledgementIsNoAcknowledgement) {
  WakeUpServer server(*peer_, {.acknowledgement = {"OK for Wake Up!!"}});
  ASSERT_TRUE(server.ok());
  const XmlObject result = Run();
  server.Finish();
  EXPECT_EQ(result.GetAttribute("currentState"), "failed");
  EXPECT_EQ(ErrorCaption(result), "Could not send wake-up request");
  EXPECT_EQ(State(), "SendingRequest");
  EXPECT_FALSE(PoweredOff());
}

TEST_F(WolTest, NoServerLeavesTheStateAlone) {
  const struct {
    const char* name;
    ServerScript script;
  } cases[] = {
      {"silent", {.answerDiscovery = false}},
      {"late", {.discoveryDelay = 20ms, .serveRequest = false}},
  };
  for (const auto& [name, script] : cases) {
    dir_.Write("nicstate.ini", "powerdown");  // not the word that ends a cycle
    WakeUpServer server(*peer_, script);
    ASSERT_TRUE(server.ok()) << name;
    const XmlObject result = Run();
    server.Finish();
    EXPECT_EQ(server.discovery(), "Searching for NIC Hub...") << name;
    EXPECT_EQ(ErrorCaption(result), "WOL server not found") << name;
    EXPECT_EQ(State(), "powerdown") << name;
    EXPECT_FALSE(PoweredOff()) << name;
  }
}

TEST_F(WolTest, FailedPowerOffLeavesNoCompletedCycleBehind) {
  ScopedEnv failing("LANPROBE_POWEROFF_COMMAND", "false");
  WakeUpServer server(*peer_, {});
  ASSERT_TRUE(server.ok());
  const XmlObject result = Run();
  server.Finish();
  EXPECT_EQ(ErrorCaption(result), "Could not shutdown system");
  EXPECT_EQ(State(), "SendingRequest");
}

}  // namespace
}  // namespace lanprobe::testing
