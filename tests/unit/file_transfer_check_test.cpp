// Tests of the file transfer test without a server: identity and parameters, path and name
// rules, the speed rule, and the failures that come before any traffic.
#include "tc/network/checks/file_transfer_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <filesystem>
#include <string>

#include "support/generic_network_test_support.h"

namespace lanprobe {
namespace {

using testing::Describe;
using testing::FailedWith;
using testing::Outcome;

class FileTransferCheckTest : public testing::GenericNetworkTestFixture {};

TEST_F(FileTransferCheckTest, IdentityAndCatalogEntryWithItsFourParameters) {
  // Debug output is switched on only around the constructor, so the capture holds just its
  // creation line.
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  NetFileTransferTest test(device_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "NetFileTransferTest created\n");
  SetDebugEnabled(false);

  EXPECT_EQ(Describe(XmlObject(test.catalogEntry())),
            "test name='FileTransferTest' caption='File Transfer Test' description='The test "
            "transfers a binary file through the NIC/LOM and verifies the results'" +
                testing::CatalogFlags("QC") + testing::kRetriesParameter +
                "; parameter name='serverIPAddress' caption='Server IP address' description='IP "
                "address of the server connecting to the device' type='string' "
                "defaultValue='10.1.1.10'"
                "; parameter name='dataFilePath' caption='Data File Path' description='Full "
                "Internet file path from root' type='string' defaultValue='/fileshare/SSO.DAT'"
                "; parameter name='crcFilePath' caption='Data File Path' description='Full "
                "Internet file path from root' type='string' "
                "defaultValue='/fileshare/SSO.CRC.TXT'"
                "; parameter name='timeout' caption='Timeout' description='Timeout period in "
                "seconds' type='int' min='1' max='30' defaultValue='5'");
  testing::ExpectPersistentTest(test, "NetFileTransferTest");

  EXPECT_EQ(test.timeout(), 5);
  // The clone keeps the timeout set here, 12 rather than the default 5.
  test.setTimeout(12);
  std::unique_ptr<Persistent> clone = test.Clone();
  EXPECT_EQ(static_cast<NetFileTransferTest&>(*clone).timeout(), 12);
}

TEST(ServerPathTest, SplitsAtTheLastSlashAndKeepsTheFileInTheCurrentDirectory) {
  const std::optional<ServerPath> split = SplitServerPath("/fileshare/sub/SSO.DAT");
  ASSERT_TRUE(split);
  // The directory keeps its trailing slash; a name that merely starts with dots, as in "x/..y", is
  // accepted.
  EXPECT_EQ(split->directory, "/fileshare/sub/");
  EXPECT_EQ(split->fileName, "SSO.DAT");
  EXPECT_EQ(SplitServerPath("/a")->directory, "/");
  EXPECT_EQ(SplitServerPath("x/..y")->fileName, "..y");
  // Refused: no slash, empty input, an empty name, "." or ".." as the name, and control characters
  // such as CR, LF or tab anywhere in the path.
  for (const char* bad : {"SSO.DAT", "", "/fileshare/", "/fileshare/.", "/fileshare/..", "..",
                          "/a\r\nHost: x/b", "/a/b\tc"}) {
    EXPECT_FALSE(SplitServerPath(bad)) << bad;
  }
}

TEST(ServerPathTest, ComputedChecksumNameReplacesTheFirstLowerCaseTxt) {
  // The name is cut at the first lower-case ".txt" and "2.txt" is appended: "a.txt.txt" becomes
  // "a2.txt". Upper-case "SSO.CRC.TXT" has no match and keeps its whole text.
  EXPECT_EQ(ComputedChecksumName("SSO.CRC.TXT"), "SSO.CRC.TXT2.txt");
  EXPECT_EQ(ComputedChecksumName("sso.txt"), "sso2.txt");
  EXPECT_EQ(ComputedChecksumName("a.txt.txt"), "a2.txt");
  EXPECT_EQ(ComputedChecksumName("crc"), "crc2.txt");
}

TEST(TransferRuleTest, TimeoutTextAndSpeedRule) {
  // Text that yields no non-negative number gives the default 5, and leading digits are read up to
  // the first other character. "0" is returned as is although the parameter minimum is 1, and
  // overflow clamps to INT_MAX.
  EXPECT_EQ(TransferTimeout(""), 5);
  EXPECT_EQ(TransferTimeout("abc"), 5);
  EXPECT_EQ(TransferTimeout("-3"), 5);
  EXPECT_EQ(TransferTimeout("12s"), 12);
  EXPECT_EQ(TransferTimeout("0"), 0);
  EXPECT_EQ(TransferTimeout("99999999999"), INT_MAX);

  // Rates truncate toward zero and clamp at INT_MAX.
  EXPECT_EQ(TruncatedRate(749.99), 749);
  EXPECT_EQ(TruncatedRate(DBL_MAX), INT_MAX);
  EXPECT_EQ(TruncatedRate(0.0), 0);

  // The second value is too low when it is under the first minus a quarter of it in integer
  // division: 1000 gives a limit of 750, and 10 gives a limit of 8.
  EXPECT_TRUE(TransferRateTooLow(1000, 749));
  EXPECT_FALSE(TransferRateTooLow(1000, 750));
  EXPECT_FALSE(TransferRateTooLow(1000, 5000));
  EXPECT_TRUE(TransferRateTooLow(10, 7));  // a quarter of 10 rounds down to 2
  EXPECT_FALSE(TransferRateTooLow(10, 8));
  EXPECT_FALSE(TransferRateTooLow(0, 0));
  EXPECT_FALSE(TransferRateTooLow(1000, INT_MAX));  // no receive time measured
  EXPECT_TRUE(TransferRateTooLow(400000, 0));
}

TEST_F(FileTransferCheckTest, FailuresBeforeAnyTraffic) {
  struct Case {
    std::string attributes;
    std::string caption;
    std::string detail;
  };
  // The data file path is checked before the checksum path, so the first case names only the data
  // path although both lack a slash. In the second clash case, the computed checksum name of
  // "c.txt" is "c2.txt", which is the data file's own name.
  const Case cases[] = {
      {"dataFilePath='SSO.DAT' crcFilePath='nocrc'", "Server path error", "File path: SSO.DAT"},
      {"crcFilePath='nocrc'", "Server path error", "CRC32 file path: nocrc"},
      {"dataFilePath='/share/..'", "Server path error", "File path: /share/.."},
      {"crcFilePath='/share/'", "Server path error", "CRC32 file path: /share/"},
      // The timeout text is read leniently, not refused as a parameter.
      {"timeout='abc' dataFilePath='/share/.'", "Server path error", "File path: /share/."},
      // Local names that would overwrite each other.
      {"dataFilePath='/a/x.txt' crcFilePath='/b/x.txt'", "Server path error",
       "File path: /a/x.txt \\(same local file name as the checksum files\\)"},
      {"dataFilePath='/a/c2.txt' crcFilePath='/b/c.txt'", "Server path error",
       "File path: /a/c2.txt \\(same local file name as the checksum files\\)"},
      {"serverIPAddress='fileserver.example'", "Bad IP address", ":fileserver.example"},
      {"serverIPAddress='0.0.0.0'", "Bad IP address", ":0.0.0.0"},
      // The adapter's interface does not exist here: no connection through another one. The
      // detail is the address alone; the reason goes to the debug log.
      {"serverIPAddress='192.0.2.1'", "Error connecting to server", ":192.0.2.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    NetFileTransferTest test(device_);
    EXPECT_THAT(Outcome(RunAsHost(test, c.attributes)), FailedWith(c.caption, c.detail));
    // A run that failed leaves nothing in the working directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
  }
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  NetFileTransferTest logged(device_);
  // The reason for the connection failure, including the interface that could not be bound,
  // appears only in the debug log.
  RunAsHost(logged, "serverIPAddress='192.0.2.1'");
  SetDebugEnabled(false);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("Error connecting to server: 192.0.2.1\nConnection to "
                                   "192.0.2.1 failed: cannot bind to interface eth7: No such "
                                   "device\n"));
  NetFileTransferTest test(device_);
  test.setTimeout(9);
  // The lenient timeout reading replaces the 9 set above with 5, even though the run then fails on
  // the path.
  RunAsHost(test, "timeout='abc' dataFilePath='x'");
  EXPECT_EQ(test.timeout(), 5);
}

}  // namespace
}  // namespace lanprobe
