// The file transfer test over a veth pair: a scripted HTTP server in the peer namespace serves
// the checksum and data files (or bad answers, or nothing) to the adapter lpn0.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/sysroot.h"
#include "common/xml_object.h"
#include "net/net_lab.h"
#include "support/scoped_temp_dir.h"
#include "tc/network/checks/file_transfer_check.h"
#include "tc/network/checksum_file.h"
#include "tc/network/http_file_fetch.h"
#include "tc/network/network_device.h"

namespace lanprobe::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// The local end of the veth pair, held by the adapter lpn0.
constexpr const char* kNodeAddress = "10.77.0.1";
// The peer end, where PeerHttpServer listens.
constexpr const char* kServerAddress = "10.77.0.2";

// An HTTP server on port 80 of the peer: one connection at a time, each answered from a
// script by the path it asks for (unknown paths get a 404).
class PeerHttpServer {
 public:
  // With only bytes the whole reply is sent and the connection closed; sendLimit cuts it short,
  // and stall then keeps the connection open and silent, so the client's own timeout must end the
  // fetch.
  struct Reply {
    std::string bytes;                     // head and body as sent
    size_t sendLimit = std::string::npos;  // send only this much of it
    bool stall = false;                    // then keep the connection open without a word
  };

  // The listener is made inside the peer namespace and keeps belonging to it, so the serving
  // thread can run in this one.
  explicit PeerHttpServer(const PeerNamespace& peer) {
    peer.Enter([this] {
      listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int on = 1;
      ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(80);
      ::inet_pton(AF_INET, kServerAddress, &address.sin_addr);
      // On failure listener_ becomes -1: valid() is false and no thread starts.
      if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(listener_, 4) != 0) {
        ::close(listener_);
        listener_ = -1;
      }
    });
    if (listener_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  ~PeerHttpServer() {
    // Run and the stall loop both check stop_ every 20 ms, so the join is prompt unless Answer is
    // waiting in a read or a send.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  PeerHttpServer(const PeerHttpServer&) = delete;
  PeerHttpServer& operator=(const PeerHttpServer&) = delete;

  bool valid() const { return listener_ >= 0; }
  // Replaces any earlier reply for the path; safe to call while the thread serves, under the
  // mutex.
  void Serve(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }
  /// Every request received, and the address each came from.
  std::vector<std::string> Requests() {
    // Returns a copy, so the caller's list does not change as more requests arrive.
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> Clients() {
    std::lock_guard lock(mutex_);
    return clients_;
  }

 private:
  void Run() {
    // The server gives up after 60 s even if never stopped.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd entry{listener_, POLLIN, 0};
      // The short poll lets stop_ be seen within 20 ms.
      if (::poll(&entry, 1, 20) <= 0) continue;
      sockaddr_in client{};
      socklen_t length = sizeof client;
      const int fd =
          ::accept4(listener_, reinterpret_cast<sockaddr*>(&client), &length, SOCK_CLOEXEC);
      if (fd < 0) continue;
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &client.sin_addr, text, sizeof text);
      // One connection at a time: the next is accepted only after Answer returns.
      Answer(fd, text);
      ::close(fd);
    }
  }

  void Answer(int fd, const std::string& client) {
    std::string request;
    char buffer[1024];
    // Reads until the blank line ending the head, at most 100 reads; a head still open after them
    // is answered anyway.
    for (int reads = 0; reads < 100 && request.find("\r\n\r\n") == std::string::npos; ++reads) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 5000) <= 0) return;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    // The path runs from offset 4, after "GET ", to the next space: "GET /share/sums.txt HTTP/1.0"
    // gives "/share/sums.txt"; without a space it is empty.
    const size_t pathEnd = request.find(' ', 4);
    const std::string path = request.substr(4, pathEnd == std::string::npos ? 0 : pathEnd - 4);
    // Any path without a scripted reply gets this 404.
    Reply reply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
    {
      std::lock_guard lock(mutex_);
      // Every request is recorded, even one answered with 404.
      requests_.push_back(request);
      clients_.push_back(client);
      // The reply is copied under the lock, so a Serve call during the send cannot change it.
      if (const auto found = replies_.find(path); found != replies_.end()) reply = found->second;
    }
    // A sendLimit of npos, or one past the end, sends everything.
    const std::string bytes = reply.bytes.substr(0, reply.sendLimit);
    // A ten-second send timeout bounds a client that stops reading.
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
    if (!reply.stall) return;
    // Silent until the client gives up and closes (or the test ends).
    for (int waits = 0; waits < 1000 && !stop_; ++waits) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 20) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
    }
  }

  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> requests_;
  std::vector<std::string> clients_;
  std::thread thread_;
};

// Content-Length is the body's exact byte count, so a client reads the whole body.
std::string OkReply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nServer: peer\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

class FileTransferTest : public PeerLinkTest {
 protected:
  void SetUp() override {
    PeerLinkTest::SetUp();
    if (!Linked()) return;
    // The server needs the peer, so it starts only once the link exists.
    server_ = std::make_unique<PeerHttpServer>(*peer_);
    ASSERT_TRUE(server_->valid());
    device_.setInterfaceId("lpn0");
    device_.setIpAddress(kNodeAddress);
    device_.setDescription("Test Adapter");
    // The six-second pause costs nothing; time-outs still wait in real time.
    SetClockSpeed(1000);
    SetDebugEnabled(false);
    // The component reads the adapter's sysfs through this sysroot, where SetLinkSpeed writes.
    SetSysrootForTesting(sysroot_.path().string());
    SetLinkSpeed("1");

    // 3 MiB and a bit of data: more than the pause threshold, a short last block.
    std::mt19937 random(1234);
    data_.resize(3 * 1024 * 1024 + 12345);
    // The fixed seed gives the same data on every run.
    for (char& byte : data_) byte = static_cast<char>(random());
    sysroot_.Write("data.bin", data_);
    ComputeChecksumFile(sysroot_.File("data.bin"), sysroot_.File("sums.txt"));
    // The checksums of the true data, served as the correct list.
    checksums_ = sysroot_.Read("sums.txt");
  }
  void TearDown() override {
    // The server goes first, so its thread ends before the link it serves on is torn down; then
    // the global settings are put back.
    server_.reset();
    PeerLinkTest::TearDown();
    SetSysrootForTesting("");
    SetClockSpeed(1);
    SetDebugEnabled(false);
  }

  // The link speed the test expects, from the fixture's sysfs.
  void SetLinkSpeed(const std::string& mbps) {
    std::filesystem::create_directories(sysroot_.path() / "sys/class/net/lpn0");
    // A carrier of one marks the link up.
    sysroot_.Write("sys/class/net/lpn0/carrier", "1\n");  // a speed counts only with a link
    sysroot_.Write("sys/class/net/lpn0/speed", mbps + "\n");
  }

  void ServeBoth(const std::string& checksums, const std::string& data) {
    // Both files under the paths the request in Run names.
    server_->Serve("/share/sums.txt", {OkReply(checksums)});
    server_->Serve("/share/data.bin", {OkReply(data)});
  }

  XmlObject Run(const std::string& attributes = "") {
    // The caller's attributes go at the end of the element, just before it closes.
    XmlObject request(
        "<runTest device='eth1' test='FileTransferTest' retries='0' "
        "serverIPAddress='10.77.0.2' dataFilePath='/share/data.bin' "
        "crcFilePath='/share/sums.txt' " +
        attributes + "/>");
    // The run's reply is parsed back into an element.
    return XmlObject(test_.run(request));
  }

  // The caption of the first error child, or empty when there is none.
  static std::string Caption(const XmlObject& result) {
    const auto errors = result.FindChildren("error");
    return errors.empty() ? std::string() : errors[0]->GetAttribute("caption");
  }
  static std::string ErrorText(const XmlObject& result) {
    const auto errors = result.FindChildren("error");
    // The text of the first error child, or empty.
    return errors.empty() ? std::string() : errors[0]->value;
  }
  // The names in the working directory.
  std::set<std::string> WorkingFiles() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(cwd_.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // The run directory a mismatch names in its detail ("Files kept in <directory>\n").
  static std::filesystem::path KeptDirectory(const XmlObject& result) {
    // Without a newline after the marker, find gives npos and substr takes the rest of the text.
    const std::string text = ErrorText(result);
    const std::string marker = "Files kept in ";
    const size_t at = text.find(marker);
    if (at == std::string::npos) return {};
    const size_t from = at + marker.size();
    return text.substr(from, text.find('\n', from) - from);
  }
  // The server's third checksum off by one.
  std::string WrongChecksums() const {
    std::string wrong = checksums_;
    size_t lineStart = 0;
    // After two newlines lineStart points at the first character of the third line, the third
    // block's checksum.
    for (int line = 0; line < 2; ++line) lineStart = wrong.find('\n', lineStart) + 1;
    // A '9' becomes '8' and any other character rises by one, so the line always differs.
    wrong[lineStart] = wrong[lineStart] == '9' ? '8' : static_cast<char>(wrong[lineStart] + 1);
    return wrong;
  }

  // The directory WorkingFiles lists and KeptDirectory is compared with.
  ScopedTempDir cwd_{true};
  ScopedTempDir sysroot_;
  std::unique_ptr<PeerHttpServer> server_;
  NetworkDevice device_{"eth1"};
  // Declared after device_, so it is built on a device that already exists.
  NetFileTransferTest test_{device_};
  std::string data_;
  std::string checksums_;
};

TEST_F(FileTransferTest, MatchingChecksumsPassAndRemoveTheLocalFiles) {
  ServeBoth(checksums_, data_);
  // Debug logging on, with stderr captured, so the log lines can be checked.
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  const XmlObject result = Run();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.GetAttribute("currentState"), "passed") << ErrorText(result);

  // The checksum file first, then the data, each with a bare request, from the adapter.
  EXPECT_THAT(server_->Requests(), ::testing::ElementsAre("GET /share/sums.txt HTTP/1.0\r\n\r\n",
                                                          "GET /share/data.bin HTTP/1.0\r\n\r\n"));
  // Every connection came from the adapter's address.
  EXPECT_THAT(server_->Clients(), ::testing::Each(std::string(kNodeAddress)));
  // The run's directory went with its files.
  EXPECT_TRUE(WorkingFiles().empty());

  // The command as sent, ending in its blank line, then the log's own newline.
  EXPECT_THAT(log, HasSubstr("Command = GET /share/data.bin HTTP/1.0\r\n\r\n\n"));
  // The server's line is shown escaped, without the carriage return of its line end.
  EXPECT_THAT(log, HasSubstr("HTTP Status = HTTP/1.1 200 OK\n"));
  EXPECT_THAT(log, HasSubstr("Content-Length = " + std::to_string(data_.size()) + "\n"));
  EXPECT_THAT(log, HasSubstr("ReadFile() was successful!\n"));
  // Three deletions, then the rate, with nothing between them.
  EXPECT_THAT(log, HasSubstr("DeleteFile()\nDeleteFile()\nDeleteFile()\nActual rate (mbps) = "));
}

TEST_F(FileTransferTest, AMismatchNamesTheBlockAndKeepsTheFilesInTheRunsDirectory) {
  ServeBoth(WrongChecksums(), data_);

  const XmlObject result = Run();
  EXPECT_EQ(result.GetAttribute("currentState"), "failed");
  EXPECT_EQ(Caption(result), "File checksum error");
  // Block 3 is the one WrongChecksums changed.
  EXPECT_THAT(ErrorText(result), HasSubstr("Checksum mismatch at block 3\nFiles kept in "));
  const std::filesystem::path kept = KeptDirectory(result);
  // The directory named may be fully resolved, so it is compared with the canonical working
  // directory.
  EXPECT_EQ(kept.parent_path(), std::filesystem::canonical(cwd_.path()));
  EXPECT_THAT(kept.filename().string(), MatchesRegex("FileTransferTest-......"));
  EXPECT_EQ(WorkingFiles(), std::set<std::string>{kept.filename().string()});
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kept)) {
    names.insert(entry.path().filename().string());
  }
  // Beside the two fetched files the computed checksum file, named from the checksum file with
  // "2.txt" replacing its extension.
  EXPECT_EQ(names, (std::set<std::string>{"data.bin", "sums.txt", "sums2.txt"}));
  std::ifstream in(kept / "data.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), data_);
}

TEST_F(FileTransferTest, FilesInTheWorkingDirectoryNamedByTheServerPathsAreNeverTouched) {
  // The component's own files, named by the server's paths: the register as data, the
  // wake-on-LAN state as checksums, and a file by the computed checksum file's name.
  const std::map<std::string, std::string> own = {
      {"dupmaclist.xml", "<DUPMACAddressList><MACAddress Index='1' MAC='02-00-00-00-00-01'/>"},
      {"nicstate.ini", "[state]\n"},
      {"nicstate.ini2.txt", "kept\n"}};
  for (const auto& [name, content] : own) cwd_.Write(name, content);
  std::set<std::string> ownNames;
  for (const auto& entry : own) ownNames.insert(entry.first);

  for (const bool matching : {true, false}) {
    SCOPED_TRACE(matching ? "matching checksums" : "mismatching checksums");
    // The data is served under the register's name, the checksums under the wake-on-LAN state's
    // name.
    server_->Serve("/share/dupmaclist.xml", {OkReply(data_)});
    server_->Serve("/share/nicstate.ini", {OkReply(matching ? checksums_ : WrongChecksums())});
    const XmlObject result =
        Run("dataFilePath='/share/dupmaclist.xml' "
            "crcFilePath='/share/nicstate.ini'");
    EXPECT_EQ(result.GetAttribute("currentState"), matching ? "passed" : "failed")
        << ErrorText(result);
    // Compared whole but not printed: a replaced file holds megabytes of random bytes.
    for (const auto& [name, content] : own) EXPECT_TRUE(cwd_.Read(name) == content) << name;
    std::set<std::string> expected = ownNames;
    // A mismatch adds only its kept run directory.
    if (!matching) expected.insert(KeptDirectory(result).filename().string());
    EXPECT_EQ(WorkingFiles(), expected);
  }
}

TEST_F(FileTransferTest, AFetchNeverReplacesAnExistingFileNorFollowsALink) {
  server_->Serve("/share/data.bin", {OkReply(data_)});
  cwd_.Write("existing.bin", "mine");
  std::filesystem::create_symlink(cwd_.File("existing.bin"), cwd_.path() / "link.bin");
  FetchRequest fetch;
  fetch.serverAddress = kServerAddress;
  fetch.directory = "/share/";
  fetch.fileName = "data.bin";
  fetch.interfaceName = "lpn0";
  fetch.localAddress = kNodeAddress;
  // Both the existing file and a link to it must be refused, and each time the existing file keeps
  // its content.
  for (const char* name : {"existing.bin", "link.bin"}) {
    SCOPED_TRACE(name);
    fetch.localPath = cwd_.File(name);
    try {
      FetchHttpFile(fetch);
      ADD_FAILURE() << "fetched over " << name;
    } catch (const MdaError& error) {
      EXPECT_EQ(error.Caption(), "Error open file");
      EXPECT_EQ(error.Detail(), cwd_.File(name) + " not open for writing");
    }
    EXPECT_EQ(cwd_.Read("existing.bin"), "mine");
  }
  // A new name is fetched normally, so the refusals came from the existing names alone.
  fetch.localPath = cwd_.File("new.bin");
  FetchHttpFile(fetch);
  EXPECT_TRUE(cwd_.Read("new.bin") == data_);
}

TEST_F(FileTransferTest, AFailedFetchLeavesNothingBehind) {
  server_->Serve("/share/sums.txt", {OkReply(checksums_)});
  // Five body bytes of the 100000 promised, then the close.
  server_->Serve("/share/data.bin", {"HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nshort"});
  const XmlObject result = Run();
  EXPECT_EQ(Caption(result), "Error receiving data from server");
  EXPECT_TRUE(WorkingFiles().empty());
}

TEST_F(FileTransferTest, BadAnswersFailWithTheirReason) {
  // Each truncated case sends this head and then part of a 100000-byte body.
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n";
  struct Case {
    const char* name;
    // The reply to the data request; the checksum request is always served correctly.
    PeerHttpServer::Reply dataReply;
    // Extra request attributes, such as a one-second timeout.
    const char* attributes;
    // The expected error caption.
    const char* caption;
    // A substring the error text must hold.
    const char* detail;
  };
  const Case cases[] = {
      {"not found",
       {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
       "",
       "HTTP status error",
       "HTTP/1.1 404 Not Found"},
      {"short body",
       {head + std::string(100000, 'x'), head.size() + 5000},
       "",
       "Error receiving data from server",
       "Server closed the connection after 5000 of 100000 bytes"},
      {"stalled body",
       {head + std::string(100000, 'x'), head.size() + 7000, true},
       "timeout='1'",
       "Error receiving data from server",
       "No data from server for 1 s after 7000 of 100000 bytes"},
      {"stalled head",
       {"HTTP/1.0 200 OK\r\n", std::string::npos, true},
       "timeout='1'",
       "Error receiving data from server",
       "No data from server for 1 s after 17 bytes"},
      {"no length",
       {"HTTP/1.0 200 OK\r\n\r\nabc"},
       "",
       "HTTP status error",
       "No Content-Length in the response header"},
      {"negative length",
       {"HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n"},
       "",
       "HTTP status error",
       "Content-Length is negative: '-1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Serve("/share/sums.txt", {OkReply(checksums_)});
    server_->Serve("/share/data.bin", c.dataReply);
    // Each case must end within 10 s: the one-second timeouts, not the server's longer stall, end
    // the stalled ones.
    const auto start = std::chrono::steady_clock::now();
    const XmlObject result = Run(c.attributes);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(result.GetAttribute("currentState"), "failed");
    EXPECT_EQ(Caption(result), c.caption);
    EXPECT_THAT(ErrorText(result), HasSubstr(c.detail));
  }
}

TEST_F(FileTransferTest, ARateBelowThreeQuartersOfTheLinkSpeedFails) {
  // No veth pair runs at 100 Tbit/s.
  SetLinkSpeed("100000000");
  ServeBoth(checksums_, data_);
  const XmlObject result = Run();
  EXPECT_EQ(result.GetAttribute("currentState"), "failed");
  EXPECT_EQ(Caption(result), "Transfer speed error");
  EXPECT_THAT(ErrorText(result),
              MatchesRegex("Test Adapter, Expected=100000000,Actual=[0-9.e+]+,Default "
                           "TcpSize=[0-9]+,New TcpSize=[0-9]+, Ran on CPU [0-9]+"));
  // The speed is judged after the checksums agreed and the files were removed.
  EXPECT_TRUE(WorkingFiles().empty());
}

TEST_F(FileTransferTest, TheConnectionUsesOnlyTheAdapter) {
  // Correct files, so only the connection can fail.
  ServeBoth(checksums_, data_);
  // An address the adapter does not hold cannot be used.
  device_.setIpAddress("10.77.0.9");
  XmlObject result = Run();
  EXPECT_EQ(Caption(result), "Error connecting to server");
  // The operator sees the address; why it failed is in the debug log.
  EXPECT_THAT(ErrorText(result), MatchesRegex("Test Adapter, :10.77.0.2, Ran on CPU [0-9]+"));

  // Through the loopback interface the peer is out of reach, even though the namespace has a
  // route to it.
  device_.setIpAddress("");
  device_.setInterfaceId("lo");
  // A one-second timeout keeps the unreachable attempt short.
  result = Run("timeout='1'");
  EXPECT_EQ(Caption(result), "Error connecting to server");
  // No request reached the server through loopback.
  EXPECT_TRUE(server_->Requests().empty());

  // Nothing listens on port 80 of the node itself.
  device_.setInterfaceId("lpn0");
  device_.setIpAddress(kNodeAddress);
  // A server address of the node's own end, where no HTTP server runs.
  result = Run("serverIPAddress='10.77.0.1' timeout='1'");
  EXPECT_EQ(Caption(result), "Error connecting to server");
  EXPECT_THAT(ErrorText(result), HasSubstr(":10.77.0.1"));
}

}  // namespace
}  // namespace lanprobe::testing
