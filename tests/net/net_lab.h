// A private network for tests that send real traffic: the test binary runs in network and
// mount namespaces of its own (set up by its main), and each test builds peers in further
// namespaces joined to it by veth pairs. Nothing a test does reaches the machine's networks,
// and everything it makes disappears with the test's process.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lanprobe::testing {

/// Moves the calling (still single-threaded) process into new network and mount namespaces,
/// mounts a sysfs that shows the new network namespace, and brings loopback up. False when
/// that is not permitted (not root); the network tests then skip.
bool EnterPrivateNetwork();

/// True when EnterPrivateNetwork succeeded for this process.
bool InPrivateNetwork();

/// Runs a program (argv[0] looked up in PATH) and waits at most `timeoutMs` for it; answers
/// its exit status, or -1 when it could not run or was killed at the time-out. `netnsFd`,
/// when not -1, is the network namespace the program runs in.
int RunProgram(const std::vector<std::string>& argv, int netnsFd = -1, int timeoutMs = 10000);

/// A network namespace of its own with loopback up; it lives as long as this object.
class PeerNamespace {
 public:
  PeerNamespace();
  ~PeerNamespace();
  PeerNamespace(const PeerNamespace&) = delete;
  PeerNamespace& operator=(const PeerNamespace&) = delete;

  bool valid() const { return fd_ >= 0; }
  /// A path that names the namespace for `ip ... netns PATH`.
  std::string path() const;
  int fd() const { return fd_; }

  /// Runs `work` on the calling thread switched into this namespace, then switches back.
  /// Sockets opened inside stay in this namespace wherever they are used later.
  void Enter(const std::function<void()>& work) const;
  /// Runs a program inside the namespace (see RunProgram).
  int Run(const std::vector<std::string>& argv, int timeoutMs = 10000) const;

 private:
  int fd_ = -1;
};

/// A veth pair: `local` in the test's namespace, `remote` in `peer`, each up with an IPv4
/// address on 10.<subnet>.0.0/24 (local .1, remote .2) and, for IPv6 tests, fd00:<subnet>::1
/// and ::2 (/64). Removed with this object.
class VethPair {
 public:
  VethPair(const PeerNamespace& peer, std::string local, std::string remote, int subnet = 77);
  ~VethPair();
  VethPair(const VethPair&) = delete;
  VethPair& operator=(const VethPair&) = delete;

  bool valid() const { return valid_; }
  const std::string& local() const { return local_; }
  const std::string& remote() const { return remote_; }
  std::string localAddress() const { return "10." + std::to_string(subnet_) + ".0.1"; }
  std::string remoteAddress() const { return "10." + std::to_string(subnet_) + ".0.2"; }
  std::string localAddress6() const { return "fd00:" + std::to_string(subnet_) + "::1"; }
  std::string remoteAddress6() const { return "fd00:" + std::to_string(subnet_) + "::2"; }
  /// The local end's MAC address as discovery writes it ("02-00-00-00-4D-01").
  std::string localMac() const;
  /// Takes the remote end down or up: the local end's carrier follows.
  void SetRemoteUp(bool up) const;
  /// Waits (bounded) until the local end's carrier is `up`; false at the time-out.
  bool WaitForCarrier(bool up, int timeoutMs = 5000) const;

 private:
  const PeerNamespace& peer_;
  std::string local_;
  std::string remote_;
  int subnet_;
  bool valid_ = false;
};

/// Makes `directory` a sysroot in which the live interface `interfaceName` is a PCI adapter:
/// the fixture machine's on-board Intel function (0000:00:19.0, 8086:1502) with the
/// interface's live `address`, `carrier`, `speed` and `ifindex` linked in, so that discovery
/// finds it with its real MAC address, link and IPv4 address. False when it cannot be built.
bool MakeAdapterSysroot(const std::string& directory, const std::string& interfaceName);

/// Base fixture of network tests: skips when the binary has no private network.
class NetLabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InPrivateNetwork()) GTEST_SKIP() << "needs root for a private network namespace";
  }
};

/// A network test with a peer namespace joined to this one by the veth pair lpn0 (here) and
/// lpp0 (in the peer). A derived SetUp goes on only when `Linked()`.
class PeerLinkTest : public NetLabTest {
 protected:
  void SetUp() override {
    NetLabTest::SetUp();
    if (IsSkipped()) return;
    peer_ = std::make_unique<PeerNamespace>();
    ASSERT_TRUE(peer_->valid());
    link_ = std::make_unique<VethPair>(*peer_, "lpn0", "lpp0");
    ASSERT_TRUE(link_->valid());
  }
  void TearDown() override {
    link_.reset();
    peer_.reset();
  }
  /// False when SetUp skipped or failed.
  bool Linked() const { return link_ != nullptr && link_->valid(); }

  std::unique_ptr<PeerNamespace> peer_;
  std::unique_ptr<VethPair> link_;
};

}  // namespace lanprobe::testing
