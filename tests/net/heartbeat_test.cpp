// The heartbeat exchange over a veth pair: the node under test listens on lpn0, partners
// in the peer namespace send heartbeats (or something else, or nothing).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "common/xml_object.h"
#include "net/net_lab.h"
#include "support/scoped_temp_dir.h"
#include "tc/network/checks/heartbeat_check.h"
#include "tc/network/heartbeat_exchange.h"
#include "tc/network/network_device.h"

namespace lanprobe::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNodeAddress = "10.77.0.1";

// A partner thread in the peer namespace that connects to the node (retrying until the node
// listens), says `text` unless it is empty, and keeps whatever comes back until the node
// closes the connection.
class RawPartner {
 public:
  RawPartner(const PeerNamespace& peer, std::string text) : text_(std::move(text)) {
    thread_ = std::thread([this, &peer] { peer.Enter([this] { Talk(); }); });
  }
  ~RawPartner() { Join(); }
  RawPartner(const RawPartner&) = delete;
  RawPartner& operator=(const RawPartner&) = delete;

  /// What the node answered, once the connection has ended.
  std::string Answer() {
    Join();
    return answer_;
  }
  bool connected() const { return connected_.load(); }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  void Talk() {
    sockaddr_in node{};
    node.sin_family = AF_INET;
    node.sin_port = htons(kHeartbeatPort);
    ::inet_pton(AF_INET, kNodeAddress, &node.sin_addr);
    int fd = -1;
    for (int attempt = 0; attempt < 250 && fd < 0; ++attempt) {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&node), sizeof node) != 0) {
        ::close(fd);
        fd = -1;
        std::this_thread::sleep_for(20ms);
      }
    }
    if (fd < 0) return;
    connected_ = true;
    if (!text_.empty()) ::send(fd, text_.data(), text_.size(), MSG_NOSIGNAL);
    char buffer[64];
    for (int reads = 0; reads < 20; ++reads) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 10000) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer_.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
  }

  std::string text_;
  std::atomic<bool> connected_{false};
  std::string answer_;
  std::thread thread_;
};

class HeartbeatTest : public PeerLinkTest {
 protected:
  void SetUp() override {
    PeerLinkTest::SetUp();
    if (!Linked()) return;
    device_.setInterfaceId("lpn0");
    device_.setIpAddress(kNodeAddress);
    device_.setMacAddress("02-00-00-00-4D-01");
  }

  /// Runs the test once (no retries) and answers its result document.
  XmlObject Run(const char* timeoutSeconds) {
    XmlObject request("<runTest device='eth1' test='heartbeatTest' retries='0'/>");
    request.SetAttribute("timeout", timeoutSeconds);
    return XmlObject(test_.run(request));
  }

  static std::string ErrorCaption(const XmlObject& result) {
    const auto errors = result.FindChildren("error");
    return errors.empty() ? std::string() : errors[0]->GetAttribute("caption");
  }

  ScopedTempDir dir_{true};
  NetworkDevice device_{"eth1"};
  NetHeartbeatTest test_{&device_};
};

TEST_F(HeartbeatTest, PartnerHeartbeatPassesAndIsAcknowledged) {
  bool sent = false;
  std::string error;
  std::thread partner(
      [&] { peer_->Enter([&] { sent = SendHeartbeat(kNodeAddress, 10000, error); }); });
  const XmlObject result = Run("10");
  partner.join();
  EXPECT_EQ(result.GetAttribute("currentState"), "passed");
  EXPECT_TRUE(sent) << error;
}

TEST_F(HeartbeatTest, RawPartnerGetsTheAcknowledgement) {
  RawPartner partner(*peer_, "Heartbeat:");
  const XmlObject result = Run("10");
  EXPECT_EQ(result.GetAttribute("currentState"), "passed");
  EXPECT_EQ(partner.Answer(), "Acknowledged:");
}

TEST_F(HeartbeatTest, NoPartnerFails) {
  const XmlObject result = Run("1");
  EXPECT_EQ(result.GetAttribute("currentState"), "failed");
  EXPECT_EQ(ErrorCaption(result), "Did not receive heartbeat");
  // An empty detail: the text holds only the device and the processor note.
  const std::string text = result.FindChildren("error")[0]->value;
  EXPECT_EQ(text.rfind(device_.description() + ", Ran on CPU", 0), 0u) << text;
}

TEST_F(HeartbeatTest, OtherMessagesAreNoHeartbeat) {
  for (const char* text : {"Hello there", "Heartbeat", "heartbeat:"}) {
    RawPartner partner(*peer_, text);
    const XmlObject result = Run("1");
    EXPECT_EQ(result.GetAttribute("currentState"), "failed") << text;
    EXPECT_EQ(ErrorCaption(result), "Did not receive heartbeat") << text;
    EXPECT_TRUE(partner.connected()) << text;
    EXPECT_EQ(partner.Answer(), "") << text;
  }
}

TEST_F(HeartbeatTest, WaitGoesOnPastSilentAndWrongConnections) {
  RawPartner silent(*peer_, "");
  RawPartner wrong(*peer_, "Hello there");
  bool sent = false;
  std::string error;
  std::thread partner([&] {
    peer_->Enter([&] {
      std::this_thread::sleep_for(300ms);  // after the others have connected
      sent = SendHeartbeat(kNodeAddress, 10000, error);
    });
  });
  const XmlObject result = Run("10");
  partner.join();
  EXPECT_EQ(result.GetAttribute("currentState"), "passed");
  EXPECT_TRUE(sent) << error;
  EXPECT_EQ(wrong.Answer(), "");
}

TEST_F(HeartbeatTest, HeartbeatThroughAnotherAdapterIsNotHeard) {
  // A second adapter, lpn1, with a peer that routes the node's lpn0 address through it: its
  // heartbeat reaches the node, but not the listener, which is bound to lpn0.
  PeerNamespace other;
  ASSERT_TRUE(other.valid());
  VethPair second(other, "lpn1", "lpp1", 78);
  ASSERT_TRUE(second.valid());
  ASSERT_EQ(other.Run({"ip", "route", "add", "10.77.0.0/24", "via", second.localAddress()}), 0);
  bool sent = true;
  std::string error;
  std::thread partner(
      [&] { other.Enter([&] { sent = SendHeartbeat(kNodeAddress, 1500, error); }); });
  const XmlObject result = Run("1");
  partner.join();
  EXPECT_EQ(result.GetAttribute("currentState"), "failed");
  EXPECT_FALSE(sent);
  // Refused by the node itself, so the way there was open.
  EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

TEST_F(HeartbeatTest, PartnerWithoutNodeGivesUpWithAReason) {
  std::string error;
  bool sent = true;
  peer_->Enter([&] { sent = SendHeartbeat(kNodeAddress, 300, error); });
  EXPECT_FALSE(sent);
  EXPECT_NE(error.find("10.77.0.1:9999"), std::string::npos) << error;
  EXPECT_FALSE(SendHeartbeat("not-an-address", 300, error));
  EXPECT_NE(error.find("not an IPv4 address"), std::string::npos) << error;
}

}  // namespace
}  // namespace lanprobe::testing
