// The partner programs of the built lanprobe against the component run by another lanprobe:
// the partner runs in the peer namespace, the node under test on the local end of a veth pair.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_process.h"
#include "net/net_lab.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads the whole file as raw bytes; a missing or unreadable file yields an empty string, since
// the stream then gives no characters.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The built lanprobe started in the background inside the peer namespace, its stdout and
// stderr going to a file. Killed and reaped at the end unless it ended before.
class PeerProcess {
 public:
  // The argument vector is built before fork and points into `args`, which outlives the child's
  // use of it: the child has its own copy of this memory until execv replaces it.
  PeerProcess(const PeerNamespace& peer, std::vector<std::string> args, std::string logPath)
      : logPath_(std::move(logPath)) {
    // The program path goes first, so it is both the file execv runs and the argv[0] the program
    // sees.
    args.insert(args.begin(), LANPROBE_CLI);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int netns = peer.fd();
    // On a failed fork pid_ stays negative, so started() reports false and Signal, Wait and the
    // destructor do nothing.
    pid_ = ::fork();
    if (pid_ == 0) {
      // The child joins the peer's network namespace before exec, so every socket the program
      // opens lives there; status 126 marks a failed setup, 127 a failed execv.
      if (::setns(netns, CLONE_NEWNET) != 0) ::_exit(126);
      // O_TRUNC gives each run an empty log, so WaitForLog cannot match text an earlier process
      // wrote to the same path.
      const int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int input = ::open("/dev/null", O_RDONLY);
      if (log < 0 || input < 0) ::_exit(126);
      ::dup2(input, STDIN_FILENO);
      ::dup2(log, STDOUT_FILENO);
      ::dup2(log, STDERR_FILENO);
      // A blocked signal mask survives both fork and execv; clearing it lets the program receive
      // the SIGINT that Signal sends.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  // Only a child not yet reaped by Wait is killed and waited for; once reaped, its pid may already
  // name another process.
  ~PeerProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would kill and reap the same child twice.
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Like the destructor, sends nothing once Wait has reaped the child.
  void Signal(int signal) const {
    if (pid_ > 0 && !ended_) ::kill(pid_, signal);
  }
  /// Waits at most `timeoutMs` for the program to end: its exit status, 128 + the signal that
  /// ended it, or -1 while it still runs.
  int Wait(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Once the child is reaped, later calls skip the loop and return the stored status again.
    while (pid_ > 0 && !ended_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        ended_ = true;
        // Example: exit(1) gives 1; death by SIGKILL, signal 9, gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      // A waitpid error returns -1 like a timeout but leaves ended_ false; with a zero timeout the
      // child is checked exactly once.
      if (done < 0 || Clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }
  std::string Log() const { return ReadFile(logPath_); }
  /// Waits at most `timeoutMs` for `text` to appear in the output.
  bool WaitForLog(const std::string& text, int timeoutMs) const {
    // The whole log file is reread every 20 ms, so text split across writes is still found once
    // complete.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Log().find(text) == std::string::npos) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

 private:
  // Where the child's stdout and stderr go, read back by Log.
  std::string logPath_;
  // -1 until fork succeeds.
  pid_t pid_ = -1;
  // Set once waitpid has reaped the child; guards every later kill and wait.
  bool ended_ = false;
  // The decoded status of Wait, -1 until the child is reaped.
  int status_ = -1;
};

/// Receives the magic packets broadcast to port 9 through `interfaceName` of this namespace.
class MagicPacketCatcher {
 public:
  // Bound to any address on port 9, but SO_BINDTODEVICE keeps only datagrams arriving through the
  // named interface; its length counts the terminating null.
  explicit MagicPacketCatcher(const std::string& interfaceName) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(9);
    // The && chain stops at the first failing step, so no later call runs on a bad descriptor, and
    // ok_ is true only if all four succeeded.
    ok_ = fd_ >= 0 &&
          ::setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, interfaceName.c_str(),
                       static_cast<socklen_t>(interfaceName.size() + 1)) == 0 &&
          ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 &&
          ::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
  }
  ~MagicPacketCatcher() {
    if (fd_ >= 0) ::close(fd_);
  }
  MagicPacketCatcher(const MagicPacketCatcher&) = delete;
  MagicPacketCatcher& operator=(const MagicPacketCatcher&) = delete;

  bool ok() const { return ok_; }
  /// The next datagram within `timeoutMs`; empty when none came.
  std::string Next(int timeoutMs) const {
    // A timeout and a poll error both give the empty string, as does an empty datagram; one longer
    // than 512 bytes is cut to 512.
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0) return {};
    char buffer[512];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// The wake-on-LAN payload: six 0xFF bytes, then the MAC address sixteen times, 102 bytes in all.
std::string MagicPacketFor(const std::array<uint8_t, 6>& mac) {
  std::string packet(6, '\xFF');
  for (int copy = 0; copy < 16; ++copy) packet.append(mac.begin(), mac.end());
  return packet;
}

/// Connects to `address`:`port`, sends `text` and reads what comes back until the server
/// closes the connection (at most `timeoutMs`).
std::string Exchange(const std::string& address, uint16_t port, const std::string& text,
                     int timeoutMs) {
  // Unlike ExchangeFrom, the write side is never shut down, so the server must answer without
  // seeing the end of the request.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &server.sin_addr);
  std::string answer;
  // Only a complete send counts; a refused connection or a partial send skips the reads and
  // returns empty.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 &&
      ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[64];
    // Reading stops when the server closes, on an error, at the deadline, or after 64 reads of up
    // to 64 bytes, so at most 4096 bytes return.
    for (int reads = 0; reads < 64 && Clock::now() < deadline; ++reads) {
      pollfd entry{fd, POLLIN, 0};
      // Each poll gets only the time left, clamped at zero, so the whole exchange stays within
      // timeoutMs.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

/// Sends `text` to `address`:`port` from the local address `source`, ends its side, and reads
/// what comes back until the server closes (at most `timeoutMs`).
std::string ExchangeFrom(const std::string& source, const std::string& address, uint16_t port,
                         const std::string& text, int timeoutMs) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Only the source address is fixed; port zero lets the kernel choose one.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &server.sin_addr);
  std::string answer;
  // After the full request, shutdown sends end-of-stream, so a server reading to the end sees a
  // finished request.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 &&
      ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size()) &&
      ::shutdown(fd, SHUT_WR) == 0) {
    char buffer[64];
    for (int reads = 0; reads < 64; ++reads) {
      pollfd entry{fd, POLLIN, 0};
      // Each poll waits the full timeoutMs afresh, so total time is bounded by the read count, not
      // by one deadline.
      if (::poll(&entry, 1, timeoutMs) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

/// A node that is no node: takes one connection on `address`:9999, reads the heartbeat, sends
/// `answer` and closes. Runs on its own thread, bounded in time.
class HostileNode {
 public:
  // SO_REUSEADDR lets the next case bind port 9999 again while an earlier connection lingers; the
  // backlog of one matches the single connection served.
  HostileNode(const std::string& address, std::string answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(9999);
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    ok_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
          ::listen(listener_, 1) == 0;
    // The thread starts only once the listener works; otherwise the destructor just closes the
    // descriptor.
    if (ok_) thread_ = std::thread([this] { Serve(); });
  }
  // The join comes first because Serve may still be polling the listener, which must stay open
  // until it returns; Serve ends by itself within its own waits.
  ~HostileNode() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  HostileNode(const HostileNode&) = delete;
  HostileNode& operator=(const HostileNode&) = delete;

  bool ok() const { return ok_; }

 private:
  void Serve() {
    pollfd waiting{listener_, POLLIN, 0};
    // At most 10 s for the partner to connect; without a connection nothing is sent.
    if (::poll(&waiting, 1, 10000) <= 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string heard;
    char buffer[32];
    // Reads until it holds at least as many bytes as "Heartbeat:", ten; their content is never
    // checked, and a silent or closing peer ends the loop early.
    while (heard.size() < std::string("Heartbeat:").size()) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 5000) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      heard.append(buffer, static_cast<size_t>(n));
    }
    ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    ::close(fd);
  }

  std::string answer_;
  int listener_ = -1;
  bool ok_ = false;
  std::thread thread_;
};

// Each test has the peer namespace and the veth pair of PeerLinkTest, with a sysroot that presents
// lpn0 as an adapter.
class CliPartnerTest : public PeerLinkTest {
 protected:
  void SetUp() override {
    PeerLinkTest::SetUp();
    // Without a link SetUp stops here, and sysroot_ and work_ stay empty.
    if (!Linked()) return;
    // Both paths lie inside dir_, so they go when the fixture ends.
    sysroot_ = dir_.File("sysroot");
    work_ = dir_.File("work");
    std::filesystem::create_directory(work_);
    ASSERT_TRUE(MakeAdapterSysroot(sysroot_, "lpn0"));
  }

  /// The node under test: the component run by lanprobe on the sysroot whose eth0 is lpn0.
  CliResult RunNode(std::vector<std::string> testArgs,
                    std::vector<std::pair<std::string, std::string>> env = {}) {
    CliRun run;
    // Inside the sysroot the adapter is eth0; the test's name and arguments follow it.
    run.args = {"--factory", "-C", work_, "run", "eth0"};
    run.args.insert(run.args.end(), testArgs.begin(), testArgs.end());
    run.env = std::move(env);
    // Appended after the caller's variables, so every run gets the sysroot.
    run.env.emplace_back("LANPROBE_SYSROOT", sysroot_);
    // A hung node run is cut off after 20 s and reported through timedOut.
    run.timeoutMs = 20000;
    return RunLanprobe(std::move(run));
  }

  ScopedTempDir dir_;
  std::string sysroot_;
  std::string work_;
};

TEST_F(CliPartnerTest, HeartbeatFromThePartnerPassesTheNodesTest) {
  // The partner starts first and keeps trying for up to 15 s, longer than the node's own 10 s
  // test.
  PeerProcess partner(*peer_, {"partner", "heartbeat", link_->localAddress(), "--timeout", "15"},
                      dir_.File("partner.log"));
  ASSERT_TRUE(partner.started());

  const CliResult node = RunNode({"heartbeatTest", "timeout=10"});
  EXPECT_EQ(node.status, 0) << node.out << node.err;
  EXPECT_FALSE(node.timedOut);

  // The node's run is over by now, so the partner has only 5 s left to report success.
  EXPECT_EQ(partner.Wait(5000), 0) << partner.Log();
  EXPECT_NE(partner.Log().find("Acknowledged"), std::string::npos) << partner.Log();
}

TEST_F(CliPartnerTest, HeartbeatThatNobodyTakesIsReportedWithinItsTimeout) {
  // No node runs, so nothing listens on port 9999 of the local address; within its one second the
  // partner must give up with status 1.
  PeerProcess partner(*peer_, {"partner", "heartbeat", link_->localAddress(), "--timeout", "1"},
                      dir_.File("partner.log"));
  EXPECT_EQ(partner.Wait(5000), 1) << partner.Log();
  EXPECT_NE(partner.Log().find("Not acknowledged: cannot connect to 10.77.0.1:9999"),
            std::string::npos)
      << partner.Log();
}

TEST_F(CliPartnerTest, WakeUpServerAcknowledgesTheFirstRunAndWakesTheAdapter) {
  // Bound to the local end in this namespace, it receives what the server broadcasts through lpp0
  // in the peer.
  MagicPacketCatcher catcher(link_->local());
  ASSERT_TRUE(catcher.ok());
  PeerProcess server(*peer_, {"partner", "wol-server", "--count", "1", "--interface", "lpp0"},
                     dir_.File("server.log"));
  // The node gives the server 15 ms to answer its discovery: it must be serving already.
  ASSERT_TRUE(server.WaitForLog("serving on lpp0", 5000)) << server.Log();

  const std::string marker = work_ + "/powered-off";
  // The power-off command is replaced by touching a marker, so the test sees the power-off happen
  // without one.
  const CliResult node = RunNode({"WOLTest"}, {{"LANPROBE_POWEROFF_COMMAND", "touch " + marker}});
  EXPECT_FALSE(node.timedOut) << node.out << node.err;
  // The node leaves exactly "PowerDown" as its saved state in the working directory.
  EXPECT_EQ(ReadFile(work_ + "/nicstate.ini"), "PowerDown") << node.out << node.err;
  EXPECT_TRUE(std::filesystem::exists(marker)) << node.out << node.err;

  // The request asks for the wake-up 5 s later.
  const std::string packet = catcher.Next(10000);
  // The packet carries the MAC the server logs as acknowledged below.
  EXPECT_EQ(packet, MagicPacketFor({0x02, 0x00, 0x00, 0x00, 0x4D, 0x01})) << server.Log();
  // Only the first of the five wake-ups requested has come; SIGINT stops the server before the
  // rest, and it must still exit 0.
  server.Signal(SIGINT);
  EXPECT_EQ(server.Wait(3000), 0) << server.Log();
  const std::string log = server.Log();
  EXPECT_NE(log.find("discovery from 10.77.0.1"), std::string::npos) << log;
  EXPECT_NE(log.find("acknowledged, MAC=02-00-00-00-4D-01 Delay=5 Retry=5 Wait=30"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("stopped on request"), std::string::npos) << log;
}

TEST_F(CliPartnerTest, WakeUpServerRefusesBadRequestsAndCarriesOutGoodOnes) {
  MagicPacketCatcher catcher(link_->local());
  ASSERT_TRUE(catcher.ok());
  const std::string serverAddress = link_->remoteAddress();
  // --address binds the server to the peer's address, so the connections from this namespace below
  // reach it.
  PeerProcess server(
      *peer_,
      {"partner", "wol-server", "--count", "1", "--interface", "lpp0", "--address", serverAddress},
      dir_.File("server.log"));
  ASSERT_TRUE(server.WaitForLog("serving on lpp0", 5000)) << server.Log();

  // Out of bounds, and a well-formed request in the wrong case: closed without an answer.
  EXPECT_EQ(Exchange(serverAddress, 65213,
                     "OK for Wake Up??? MAC=021A4B123456 Delay=5 Retry=0 Wait=30", 3000),
            "");
  EXPECT_EQ(Exchange(serverAddress, 65213,
                     "ok for wake up??? MAC=021A4B123456 Delay=0 Retry=2 Wait=0", 3000),
            "");
  // The client keeps its side open: the server acts once nothing more follows.
  EXPECT_EQ(Exchange(serverAddress, 65213,
                     "OK for Wake Up??? MAC=021a4b123456 Delay=0 Retry=2 Wait=0", 3000),
            "OK for Wake Up!!!");
  // The MAC was sent in lower-case hex; the packet holds the same bytes as for upper case.
  const std::string expected = MagicPacketFor({0x02, 0x1A, 0x4B, 0x12, 0x34, 0x56});
  // Retry=2 with Delay=0 and Wait=0 gives two packets, each within three seconds.
  EXPECT_EQ(catcher.Next(3000), expected) << server.Log();
  EXPECT_EQ(catcher.Next(3000), expected) << server.Log();

  // Both wake-ups of the one request it was to take are out: it ends by itself.
  EXPECT_EQ(server.Wait(3000), 0) << server.Log();
  const std::string log = server.Log();
  EXPECT_NE(log.find("rejected, Retry=0 is out of range"), std::string::npos) << log;
  EXPECT_NE(log.find("rejected, expected 'OK for Wake Up"), std::string::npos) << log;
  EXPECT_NE(log.find("wake-up 2/2 for 02-1A-4B-12-34-56: magic packet sent"), std::string::npos)
      << log;
  EXPECT_NE(log.find("done: 1 request(s) carried out"), std::string::npos) << log;
}

TEST_F(CliPartnerTest, HeartbeatPartnerShowsANodesBytesEscapedAndACloseAsAClose) {
  struct Case {
    std::string answer;
    const char* reported;
  };
  // The first answer holds terminal escape codes that must come out as \x1B text; the second stops
  // mid-word, and the partner must report the close, quoting what arrived.
  const Case cases[] = {
      {"\x1b[2J\x1b[31mPWN", "Not acknowledged: unexpected answer '\\x1B[2J\\x1B[31mPWN'"},
      {"Acknow",
       "Not acknowledged: the node closed the connection after 'Acknow', before the whole "
       "acknowledgement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    // A new node per case; its destructor joins the serving thread at the end of each pass, before
    // the next case binds port 9999 again.
    HostileNode node(link_->localAddress(), c.answer);
    ASSERT_TRUE(node.ok());
    PeerProcess partner(*peer_, {"partner", "heartbeat", link_->localAddress(), "--timeout", "5"},
                        dir_.File("partner.log"));
    // Ten seconds covers the partner's five-second timeout with room to spare.
    EXPECT_EQ(partner.Wait(10000), 1) << partner.Log();
    const std::string log = partner.Log();
    EXPECT_NE(log.find(c.reported), std::string::npos) << log;
    // Nothing the node sent reaches the terminal as a control character.
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  }
}

TEST_F(CliPartnerTest, WakeUpServerTakesAGenuineRequestWhileOneSenderFloodsIt) {
  // A second address on the local end: the genuine node, beside the flooding one.
  const std::string genuine = "10.77.0.3";
  // The node's usual address becomes the flooding sender; this second address on the same
  // interface sends the genuine request.
  ASSERT_EQ(RunProgram({"ip", "addr", "add", genuine + "/24", "dev", link_->local()}), 0);
  const std::string serverAddress = link_->remoteAddress();
  PeerProcess server(*peer_,
                     {"partner", "wol-server", "--interface", "lpp0", "--address", serverAddress},
                     dir_.File("server.log"));
  ASSERT_TRUE(server.WaitForLog("serving on lpp0", 5000)) << server.Log();

  int acknowledged = 0;
  // Sixty-four requests from one source, each with Delay=3600 so none leaves the waiting list; the
  // count of 4 matches the refusal logged below, four wake-ups from that sender already waiting.
  for (int i = 0; i < 64; ++i) {
    char mac[13];
    // Twelve hex digits and a null fill the 13 bytes; i=0 gives 020000000000, logged as
    // 02-00-00-00-00-00.
    std::snprintf(mac, sizeof mac, "02000000%04X", i);
    const std::string request =
        std::string("OK for Wake Up??? MAC=") + mac + " Delay=3600 Retry=100 Wait=30";
    if (ExchangeFrom(link_->localAddress(), serverAddress, 65213, request, 3000) ==
        "OK for Wake Up!!!") {
      ++acknowledged;
    }
  }
  EXPECT_EQ(acknowledged, 4) << server.Log();
  // The flooding sender also opens as many connections as the server serves, and says nothing.
  std::vector<int> silent;
  // Sixteen connections that never send a byte; all must connect.
  for (int i = 0; i < 16; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(65213);
    ::inet_pton(AF_INET, serverAddress.c_str(), &server.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
      silent.push_back(fd);
    } else {
      ::close(fd);
    }
  }
  EXPECT_EQ(silent.size(), 16u);
  std::this_thread::sleep_for(200ms);  // taken, or refused, by the server
  // The genuine sender's request arrives while the idle connections are still open and the
  // flooder's wake-ups still wait, and it must be acknowledged all the same.
  EXPECT_EQ(ExchangeFrom(genuine, serverAddress, 65213,
                         "OK for Wake Up??? MAC=021A4B123456 Delay=5 Retry=5 Wait=30", 3000),
            "OK for Wake Up!!!")
      << server.Log();
  // Closed only after the genuine request, so they were held through it.
  for (const int fd : silent) ::close(fd);
  const std::string log = server.Log();
  // The server keeps an overlong delay but shortens it, as the log shows for 3600.
  EXPECT_NE(log.find("acknowledged, MAC=02-00-00-00-00-00 Delay=3600 (shortened to 300) Retry=100"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("refused, 4 wake-ups from 10.77.0.1 are already waiting"), std::string::npos)
      << log;
  EXPECT_NE(log.find("acknowledged, MAC=02-1A-4B-12-34-56 Delay=5 Retry=5 Wait=30"),
            std::string::npos)
      << log;
}

TEST_F(CliPartnerTest, WakeUpServerLogsAFewLinesASecondOfAJunkFloodAndStillAnswers) {
  PeerProcess server(*peer_, {"partner", "wol-server", "--interface", "lpp0"},
                     dir_.File("server.log"));
  ASSERT_TRUE(server.WaitForLog("serving on lpp0", 5000)) << server.Log();

  // Discovery datagrams go to UDP port 65212 of the server's address; the same socket receives its
  // answer.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(65212);
  ::inet_pton(AF_INET, link_->remoteAddress().c_str(), &target.sin_addr);
  // Each junk datagram is 200 bytes, the size the expected log line reports.
  const std::string junk(200, 'J');
  // Bounded in count and in time: at most 50000 datagrams within two seconds.
  const auto end = Clock::now() + 2s;
  int sent = 0;
  // Only complete sends are counted; failed ones are retried within the same count and time
  // limits.
  while (sent < 50000 && Clock::now() < end) {
    if (::sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&target),
                 sizeof target) == static_cast<ssize_t>(junk.size())) {
      ++sent;
    }
  }
  // A discovery after the flood is still answered.
  const std::string discovery = "Searching for NIC Hub...";
  std::string answer;
  // Under the flood a discovery or its answer can be lost, so up to 20 tries of 250 ms each,
  // stopping at the first answer.
  for (int attempt = 0; attempt < 20 && answer.empty(); ++attempt) {
    ::sendto(fd, discovery.data(), discovery.size(), 0, reinterpret_cast<sockaddr*>(&target),
             sizeof target);
    pollfd entry{fd, POLLIN, 0};
    char buffer[64];
    if (::poll(&entry, 1, 250) > 0) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) answer.assign(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  EXPECT_EQ(answer, "NIC Hub");

  // The notice of suppressed lines must appear before the server is stopped.
  ASSERT_TRUE(server.WaitForLog("were suppressed", 5000)) << server.Log().substr(0, 2000);
  server.Signal(SIGINT);
  EXPECT_EQ(server.Wait(3000), 0);
  const std::string log = server.Log();
  // One newline per logged line.
  const auto lines = std::count(log.begin(), log.end(), '\n');
  // Ten lines a second and one count each second, for the few seconds the flood took.
  EXPECT_LT(lines, 100) << sent << " datagrams sent\n" << log.substr(0, 2000);
  // The junk is logged with its size and sender.
  EXPECT_NE(log.find("discovery: ignored 200 bytes from 10.77.0.1"), std::string::npos);
}

}  // namespace
}  // namespace lanprobe::testing
