// Lease-file parsing and the choice between the DHCP clients' lease files.
#include "tc/network/linux/dhcp_leases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "common/sysroot.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

namespace fs = std::filesystem;

TEST(DhcpLeasesTest, NetworkdLease) {
  struct Case {
    const char* text;
    const char* server;
  } const cases[] = {
      {"ADDRESS=10.0.0.5\nSERVER_ADDRESS=10.0.0.1\n", "10.0.0.1"},
      {"SERVER_ADDRESS=10.0.0.1", "10.0.0.1"},         // no final newline
      {"  SERVER_ADDRESS=10.0.0.1 \r\n", "10.0.0.1"},  // blanks and CRLF
      {"SERVER_ADDRESS=10.0.0.256\n", ""},             // not an address
      {"SERVER_ADDRESS=fe80::1\n", ""},                // IPv4 only
      {"SERVER_ADDRESS=\nSERVER_ADDRESS=10.0.0.2\n", "10.0.0.2"},
      {"# SERVER_ADDRESS=10.0.0.1\nROUTER=10.0.0.1\n", ""},
      {"", ""},
      {"\x01\xff\n=SERVER_ADDRESS\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseNetworkdLease(c.text), c.server);
  }
  const std::string longLine = "SERVER_ADDRESS=10.0.0.1" + std::string(5000, ' ') + "\n";
  EXPECT_EQ(ParseNetworkdLease(longLine), "");
}

// inet_pton stops at a NUL byte but the value goes on: it must not reach a reply, where it
// would end the host's string early.
TEST(DhcpLeasesTest, AddressFollowedByANulByteIsNoAddress) {
  using namespace std::string_view_literals;
  EXPECT_EQ(ParseNetworkdLease("SERVER_ADDRESS=10.0.0.1\0x\n"sv), "");
  EXPECT_EQ(
      ParseDhclientLeases(
          "lease { interface \"eth1\"; option dhcp-server-identifier 10.0.0.1\0x; }"sv, "eth1"),
      "");
}

TEST(DhcpLeasesTest, DhclientLeases) {
  struct Case {
    const char* text;
    const char* server;
  } const cases[] = {
      {"lease { interface \"eth1\"; option dhcp-server-identifier 10.0.0.1; }", "10.0.0.1"},
      // The last lease of the interface wins; other interfaces' leases are skipped.
      {"lease {\n interface \"eth1\";\n option dhcp-server-identifier 10.0.0.1;\n}\n"
       "lease {\n interface \"eth1\";\n option dhcp-server-identifier 10.0.0.2;\n}\n"
       "lease {\n interface \"eth10\";\n option dhcp-server-identifier 10.0.0.3;\n}\n",
       "10.0.0.2"},
      {"lease { interface \"eth10\"; option dhcp-server-identifier 10.0.0.3; }", ""},
      {"lease { interface \"eth1\"; }", ""},
      {"lease { option dhcp-server-identifier 10.0.0.1; }", ""},
      // Only top-level lease blocks count.
      {"host x { lease { interface \"eth1\"; option dhcp-server-identifier 10.0.0.1; } }", ""},
      {"lease { interface \"eth1\"; option dhcp-server-identifier 10.0.0.1; # comment }\n}",
       "10.0.0.1"},
      {"lease { interface \"eth1\"; option dhcp-server-identifier \"10.0.0.1\"; }", ""},
      {"lease { interface \"eth1\"; option dhcp-server-identifier 10.0.0.1;", ""},  // unclosed
      // Junk: stray braces, an unterminated string, nesting.
      {"}}}; lease { interface \"eth1\"; option dhcp-server-identifier 10.0.0.9; }", "10.0.0.9"},
      {"lease { interface \"eth1; option dhcp-server-identifier 10.0.0.1; }", ""},
      {"lease { a { b { c { } } } interface \"eth1\"; option dhcp-server-identifier 10.0.0.4; }",
       "10.0.0.4"},
      {"{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDhclientLeases(c.text, "eth1"), c.server);
  }
  EXPECT_EQ(ParseDhclientLeases(std::string(1 << 20, '{'), "eth1"), "");
  EXPECT_EQ(ParseDhclientLeases(std::string(1 << 20, 'x'), "eth1"), "");
  // An overlong statement is dropped; the statements after it still count.
  std::string words;
  for (int i = 0; i < 100; ++i) words += "a ";
  EXPECT_EQ(ParseDhclientLeases("lease { " + words + "; interface \"eth1\"; " +
                                    "option dhcp-server-identifier 10.0.0.1; }",
                                "eth1"),
            "10.0.0.1");
  EXPECT_EQ(ParseDhclientLeases("lease { interface \"" + std::string(300, 'e') +
                                    "\"; option dhcp-server-identifier 10.0.0.1; }",
                                std::string(300, 'e')),
            "");
}

class DhcpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSysrootForTesting(dir_.path().string());
    Write("sys/class/net/eth1/ifindex", "7\n");
    Write("sys/class/net/eth10/ifindex", "8\n");
  }
  void TearDown() override { SetSysrootForTesting(""); }

  void Write(const std::string& relative, const std::string& content) {
    const fs::path path = dir_.path() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }

  static std::string Dhclient(const char* interface, const char* server) {
    return std::string("lease {\n  interface \"") + interface +
           "\";\n  option dhcp-server-identifier " + server + ";\n}\n";
  }

  testing::ScopedTempDir dir_;
};

TEST_F(DhcpServerTest, ClientsAreConsultedInTurn) {
  EXPECT_EQ(FindDhcpServer("eth1"), "");
  Write("var/lib/dhclient/dhclient-eth1.leases", Dhclient("eth1", "10.0.3.1"));
  EXPECT_EQ(FindDhcpServer("eth1"), "10.0.3.1");
  Write("var/lib/dhcp/dhclient.leases", Dhclient("eth1", "10.0.2.1"));
  Write("var/lib/dhcp/other.leases", Dhclient("eth1", "10.0.2.9"));  // not dhclient's name
  std::filesystem::last_write_time(
      dir_.path() / "var/lib/dhclient/dhclient-eth1.leases",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(FindDhcpServer("eth1"), "10.0.2.1");  // the newer file first
  // NetworkManager's lease of eth10 must not be taken for eth1.
  Write("var/lib/NetworkManager/internal-0000-eth10.lease", "SERVER_ADDRESS=10.0.1.10\n");
  EXPECT_EQ(FindDhcpServer("eth1"), "10.0.2.1");
  Write("var/lib/NetworkManager/dhclient-0000-eth1.lease", Dhclient("eth1", "10.0.1.1"));
  EXPECT_EQ(FindDhcpServer("eth1"), "10.0.1.1");
  Write("run/systemd/netif/leases/8", "SERVER_ADDRESS=10.0.0.10\n");
  EXPECT_EQ(FindDhcpServer("eth1"), "10.0.1.1");  // ifindex 8 is eth10's
  Write("run/systemd/netif/leases/7", "SERVER_ADDRESS=10.0.0.1\n");
  EXPECT_EQ(FindDhcpServer("eth1"), "10.0.0.1");
  EXPECT_EQ(FindDhcpServer("eth10"), "10.0.0.10");
}

// Enumeration lists the lease directories once for all interfaces and hands in the ifindex
// it read: the answers stay those of FindDhcpServer.
TEST_F(DhcpServerTest, OneFinderServesEveryInterface) {
  Write("var/lib/NetworkManager/internal-0000-eth10.lease", "SERVER_ADDRESS=10.0.1.10\n");
  Write("var/lib/dhcp/dhclient.leases",
        Dhclient("eth1", "10.0.2.1") + Dhclient("eth2", "10.0.2.2"));
  Write("run/systemd/netif/leases/9", "SERVER_ADDRESS=10.0.0.9\n");
  const DhcpLeaseFinder leases;
  for (const char* name : {"eth1", "eth10", "eth2"}) {
    SCOPED_TRACE(name);
    const std::optional<int64_t> ifindex = std::string(name) == "eth1" ? 7
                                           : std::string(name) == "eth10"
                                               ? 8
                                               : std::optional<int64_t>();
    EXPECT_EQ(leases.Find(name, ifindex), FindDhcpServer(name));
  }
  EXPECT_EQ(leases.Find("eth1", 7), "10.0.2.1");
  EXPECT_EQ(leases.Find("eth10", 8), "10.0.1.10");
  EXPECT_EQ(leases.Find("eth3", 9), "10.0.0.9");  // the ifindex handed in counts
  EXPECT_EQ(leases.Find("eth3", 0), "");
  EXPECT_EQ(leases.Find("../eth1", 7), "");
}

TEST_F(DhcpServerTest, LongLeaseFileIsReadFromItsEnd) {
  std::string text = Dhclient("eth1", "10.0.0.1");
  while (text.size() < (3u << 20)) text += Dhclient("eth2", "10.9.9.9");
  text += Dhclient("eth1", "10.0.0.2");
  Write("var/lib/dhcp/dhclient.leases", text);
  EXPECT_EQ(FindDhcpServer("eth1"), "10.0.0.2");
  // A lease directory that is a file, or a lease that is a directory, is no lease.
  Write("var/lib/dhclient", "x");
  fs::create_directories(dir_.path() / "run/systemd/netif/leases/7");
  EXPECT_EQ(FindDhcpServer("eth1"), "10.0.0.2");
}

}  // namespace
}  // namespace lanprobe
