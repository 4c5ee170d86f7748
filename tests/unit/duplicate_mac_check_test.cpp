// Tests of the duplicate MAC address test: the register's life, its errors, and
// concurrent systems updating one register.
#include "tc/network/checks/duplicate_mac_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/xml_query.h"
#include "support/generic_network_test_support.h"
#include "tc/network/shared_file_update.h"

namespace lanprobe {
namespace {

using testing::Describe;
using testing::FailedWith;
using testing::Outcome;

constexpr const char* kRegister = "dupmaclist.xml";

class DuplicateMacCheckTest : public testing::GenericNetworkTestFixture {
 protected:
  std::string Register() const { return dir_.Read(kRegister); }
  // The register as loaded: root, then each entry's attributes.
  std::string Entries() const {
    XmlObject document;
    if (!document.LoadFile(kRegister)) return "(none)";
    return Describe(document);
  }
};

TEST_F(DuplicateMacCheckTest, IdentityAndCatalogEntry) {
  DupMACTest test(device_);
  EXPECT_EQ(Describe(XmlObject(test.catalogEntry())),
            "test name='dupMacTest' caption='Duplicate MAC address test' description='Verifies the "
            "same MAC address is not programmed in multiple system'" +
                testing::CatalogFlags("QC") + testing::kRetriesParameter);
  testing::ExpectPersistentTest(test, "DupMACTest");
}

TEST_F(DuplicateMacCheckTest, RecordsEachNewAddressOnce) {
  DupMACTest test(device_);
  EXPECT_EQ(Outcome(RunAsHost(test)), "passed");
  EXPECT_EQ(Entries(), "DUPMACAddressList; MACAddress Index='1' MAC='00-1A-4B-12-34-56'");

  // The same system again: passes, the register stays as it was.
  const std::string once = Register();
  EXPECT_EQ(Outcome(RunAsHost(test)), "passed");
  EXPECT_EQ(Register(), once);

  device_.setMacAddress("00-1A-4B-12-34-57");
  EXPECT_EQ(Outcome(RunAsHost(test)), "passed");
  EXPECT_EQ(Entries(),
            "DUPMACAddressList; MACAddress Index='1' MAC='00-1A-4B-12-34-56'; MACAddress "
            "Index='2' MAC='00-1A-4B-12-34-57'");

  // Nothing but the register (and its lock file) is left behind.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"dupmaclist.xml", "dupmaclist.xml.lock"}));
}

TEST_F(DuplicateMacCheckTest, RegisterErrors) {
  struct Case {
    const char* content;
    const char* caption;  // nullptr: passes
  };
  const Case cases[] = {
      {"<DUPMACAddressList><MACAddress Index='1' MAC='00-1A-4B-12-34-56'/>"
       "<MACAddress Index='2' MAC='00-1A-4B-12-34-56'/></DUPMACAddressList>",
       "Duplicate mac address found"},
      {"<MACList><MACAddress Index='1' MAC='00-1A-4B-12-34-57'/></MACList>", "Invalid xml format"},
      // Only the exact text counts as the same address.
      {"<DUPMACAddressList><MACAddress Index='1' MAC='00-1a-4b-12-34-56'/>"
       "<MACAddress Index='2' MAC='00-1a-4b-12-34-56'/><MACAddress Index='3'/>"
       "</DUPMACAddressList>",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    dir_.Write(kRegister, c.content);
    DupMACTest test(device_);
    if (c.caption == nullptr) {
      EXPECT_EQ(Outcome(RunAsHost(test)), "passed");
    } else {
      EXPECT_THAT(Outcome(RunAsHost(test)), FailedWith(c.caption, ""));
      EXPECT_EQ(Register(), c.content);
    }
  }
  EXPECT_THAT(Entries(), ::testing::EndsWith("MACAddress Index='4' MAC='00-1A-4B-12-34-56'"));
}

TEST_F(DuplicateMacCheckTest, ANewEntryIsNumberedAfterEveryChildWhateverItsName) {
  dir_.Write(kRegister,
             "<DUPMACAddressList><Station name='line 3'/>"
             "<MACAddress Index='1' MAC='00-1A-4B-12-34-57'/></DUPMACAddressList>");
  DupMACTest test(device_);
  EXPECT_EQ(Outcome(RunAsHost(test)), "passed");
  EXPECT_THAT(Entries(), ::testing::EndsWith("MACAddress Index='3' MAC='00-1A-4B-12-34-56'"));
}

TEST_F(DuplicateMacCheckTest, MalformedRegisterIsKept) {
  const std::string broken = "<DUPMACAddressList><MACAddress Index='1' MAC='00-1A-4B-12-34-57'/>";
  dir_.Write(kRegister, broken);
  DupMACTest test(device_);
  EXPECT_THAT(
      Outcome(RunAsHost(test)),
      ::testing::StartsWith("failed: Invalid xml format | Test Adapter, ./dupmaclist.xml: "));
  EXPECT_EQ(Register(), broken);
}

TEST_F(DuplicateMacCheckTest, EmptyRegisterStartsAfresh) {
  dir_.Write(kRegister, "");
  DupMACTest test(device_);
  EXPECT_EQ(Outcome(RunAsHost(test)), "passed");
  EXPECT_EQ(Entries(), "DUPMACAddressList; MACAddress Index='1' MAC='00-1A-4B-12-34-56'");
}

TEST_F(DuplicateMacCheckTest, AddressOfAnotherLengthIsNotRecorded) {
  for (const char* mac : {"", "00-1A-4B-12-34", "00-1A-4B-12-34-56-78"}) {
    device_.setMacAddress(mac);
    DupMACTest test(device_);
    EXPECT_EQ(Outcome(RunAsHost(test)), "passed") << mac;
  }
  EXPECT_FALSE(std::filesystem::exists(kRegister));
}

TEST_F(DuplicateMacCheckTest, RegisterThatCannotBeOpenedIsNotReplaced) {
  // A socket is there but cannot be opened as a file, whoever the user is.
  const int handle = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(handle, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", kRegister);
  ASSERT_EQ(::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  DupMACTest test(device_);
  EXPECT_THAT(Outcome(RunAsHost(test)),
              FailedWith("Could not read the duplicate MAC address register", "./dupmaclist.xml"));
  ::close(handle);
  struct stat info {};
  ASSERT_EQ(::stat(kRegister, &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
}

TEST_F(DuplicateMacCheckTest, RegisterThatCannotBeWrittenFails) {
  std::filesystem::create_directory(kRegister);
  DupMACTest test(device_);
  EXPECT_THAT(Outcome(RunAsHost(test)),
              FailedWith("Could not write the duplicate MAC address register", "./dupmaclist.xml"));
}

TEST_F(DuplicateMacCheckTest, FailsWhenAnotherSystemHoldsTheRegisterTooLong) {
  // Held for good: the run gives up after ten seconds of (fast) clock time.
  const ExclusiveFileLock other("./dupmaclist.xml.lock", 0);
  ASSERT_TRUE(other.held());
  DupMACTest test(device_);
  const uint64_t before = TickCount();
  EXPECT_THAT(
      Outcome(RunAsHost(test)),
      FailedWith("Could not lock the duplicate MAC address register", "./dupmaclist.xml.lock"));
  EXPECT_GE(TickCount() - before, 10000u);
  EXPECT_FALSE(std::filesystem::exists(kRegister));
}

class SharedRegisterTest : public DuplicateMacCheckTest {
 protected:
  void SetUp() override {
    DuplicateMacCheckTest::SetUp();
    // The station's ./dupmaclist.xml leads through two links to the shared register; the
    // second link is relative to its own directory, not to the station's.
    shared_.Write("register.xml",
                  "<DUPMACAddressList><MACAddress Index='1' MAC='02-00-00-00-00-01'/>"
                  "</DUPMACAddressList>");
    std::filesystem::create_symlink("register.xml", shared_.path() / "current.xml");
    std::filesystem::create_symlink(shared_.path() / "current.xml", kRegister);
    registerPath_ = std::filesystem::canonical(shared_.path() / "register.xml").string();
  }

  static std::set<std::string> NamesIn(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  testing::ScopedTempDir shared_;
  std::string registerPath_;
};

TEST_F(SharedRegisterTest, IsLockedAndReplacedWhereItLivesAndTheLinksStay) {
  DupMACTest test(device_);
  EXPECT_EQ(Outcome(RunAsHost(test)), "passed");

  EXPECT_TRUE(std::filesystem::is_symlink(kRegister));
  EXPECT_TRUE(std::filesystem::is_symlink(shared_.path() / "current.xml"));
  XmlObject shared;
  ASSERT_TRUE(shared.LoadFile(registerPath_));
  EXPECT_EQ(Describe(shared),
            "DUPMACAddressList; MACAddress Index='1' MAC='02-00-00-00-00-01'; MACAddress "
            "Index='2' MAC='00-1A-4B-12-34-56'");
  // The lock and the temporary file belong beside the shared register, not the station's link.
  EXPECT_EQ(NamesIn(dir_.path()), (std::set<std::string>{"dupmaclist.xml"}));
  EXPECT_EQ(NamesIn(shared_.path()),
            (std::set<std::string>{"register.xml", "current.xml", "register.xml.lock"}));

  // Another station holding the shared register's lock keeps this one out.
  device_.setMacAddress("00-1A-4B-12-34-57");
  const ExclusiveFileLock other(registerPath_ + ".lock", 0);
  ASSERT_TRUE(other.held());
  EXPECT_THAT(
      Outcome(RunAsHost(test)),
      FailedWith("Could not lock the duplicate MAC address register", registerPath_ + ".lock"));
}

TEST_F(SharedRegisterTest, ALinkToNothingFailsAndCreatesNothing) {
  // The share may simply not be mounted: a register made there would be this station's alone.
  std::filesystem::remove(kRegister);
  const std::string missing = (shared_.path() / "unmounted/dupmaclist.xml").string();
  std::filesystem::create_symlink(missing, kRegister);
  DupMACTest test(device_);
  EXPECT_THAT(Outcome(RunAsHost(test)),
              FailedWith("Could not read the duplicate MAC address register",
                         "./dupmaclist.xml links to " + missing + ", which does not exist"));
  EXPECT_TRUE(std::filesystem::is_symlink(kRegister));
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(NamesIn(dir_.path()), (std::set<std::string>{"dupmaclist.xml"}));
}

std::string MacOf(int system, int round) {
  char text[18];
  std::snprintf(text, sizeof text, "02-00-00-00-%02X-%02X", system, round);
  return text;
}

constexpr int kSystems = 2;
constexpr int kRounds = 40;

// Runs kSystems processes at once, each recording kRounds new addresses from its own working
// directory; fails the test when one of them fails or does not finish within a minute.
void RunConcurrentSystems(const std::vector<std::filesystem::path>& workingDirectories) {
  // Real time: under load the lock must not time out early.
  SetClockSpeed(1);
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int system = 0; system < kSystems; ++system) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      if (::chdir(workingDirectories[static_cast<size_t>(system)].c_str()) != 0) ::_exit(2);
      char ignored;
      // Every system starts when the parent closes the pipe.
      static_cast<void>(::read(start[0], &ignored, 1));
      NetworkDevice device("eth" + std::to_string(system));
      int failures = 0;
      for (int round = 0; round < kRounds; ++round) {
        device.setMacAddress(MacOf(system, round));
        DupMACTest test(device);
        XmlObject request("<runTest/>");
        try {
          if (!test.DoRun(request)) ++failures;
        } catch (...) {
          ++failures;
        }
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<int> statuses(children.size(), -1);
  size_t done = 0;
  while (done < children.size() && std::chrono::steady_clock::now() < deadline) {
    for (size_t i = 0; i < children.size(); ++i) {
      if (statuses[i] != -1) continue;
      int status = 0;
      if (::waitpid(children[i], &status, WNOHANG) == children[i]) {
        statuses[i] = status;
        ++done;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (size_t i = 0; i < children.size(); ++i) {
    if (statuses[i] != -1) continue;
    ::kill(children[i], SIGKILL);
    ::waitpid(children[i], &statuses[i], 0);
    ADD_FAILURE() << "system " << i << " did not finish in time";
  }
  for (const int status : statuses) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
}

// Every address of every system is in the register, numbered in order.
void ExpectEveryEntry(const std::string& registerPath) {
  XmlObject document;
  ASSERT_TRUE(document.LoadFile(registerPath));
  const std::vector<XmlObject*> entries = Select(document, "MACAddress");
  ASSERT_EQ(entries.size(), static_cast<size_t>(kSystems * kRounds));
  std::set<std::string> recorded;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i]->GetAttribute("Index"), std::to_string(i + 1));
    recorded.insert(entries[i]->GetAttribute("MAC"));
  }
  std::set<std::string> expected;
  for (int system = 0; system < kSystems; ++system) {
    for (int round = 0; round < kRounds; ++round) expected.insert(MacOf(system, round));
  }
  EXPECT_EQ(recorded, expected);
}

TEST_F(DuplicateMacCheckTest, ConcurrentSystemsLoseNoEntry) {
  RunConcurrentSystems(std::vector<std::filesystem::path>(kSystems, dir_.path()));
  ExpectEveryEntry(kRegister);
}

TEST_F(DuplicateMacCheckTest, StationsSharingARegisterThroughLinksLoseNoEntry) {
  // Each station has its own directory; one links to the shared register by a relative path,
  // the other by an absolute one. The register starts empty, as an operator would set it up.
  testing::ScopedTempDir shared;
  shared.Write("register.xml", "");
  std::vector<std::filesystem::path> stations;
  for (int system = 0; system < kSystems; ++system) {
    const std::filesystem::path station = dir_.path() / ("station" + std::to_string(system));
    std::filesystem::create_directory(station);
    const std::filesystem::path target =
        system == 0 ? std::filesystem::relative(shared.path(), station) / "register.xml"
                    : shared.path() / "register.xml";
    std::filesystem::create_symlink(target, station / kRegister);
    stations.push_back(station);
  }
  RunConcurrentSystems(stations);
  ExpectEveryEntry(shared.File("register.xml"));
  for (const std::filesystem::path& station : stations) {
    EXPECT_TRUE(std::filesystem::is_symlink(station / kRegister)) << station;
  }
}

}  // namespace
}  // namespace lanprobe
