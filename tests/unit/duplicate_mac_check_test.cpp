// Tests of the duplicate MAC address test: the register's life, the rule that tells systems
// apart, its errors, and concurrent systems updating one register.
#include "tc/network/checks/duplicate_mac_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/sysroot.h"
#include "common/system_identity.h"
#include "common/xml_query.h"
#include "support/generic_network_test_support.h"
#include "tc/network/shared_file_update.h"

namespace lanprobe {
namespace {

using testing::Describe;
using testing::FailedWith;
using testing::Outcome;

constexpr const char* kRegister = "dupmaclist.xml";
constexpr const char* kSystemSetting = "LANPROBE_SYSTEM_ID";

class DuplicateMacCheckTest : public testing::GenericNetworkTestFixture {
 protected:
  // This system is "station-A" whatever machine runs the tests; a sysroot without identity
  // files lets a test leave the setting unset for a system without an identity.
  void SetUp() override {
    GenericNetworkTestFixture::SetUp();
    SetSysrootForTesting((dir_.path() / "no-sysroot").string());
    ResetSystemIdentityForTesting();
  }
  void TearDown() override {
    SetSysrootForTesting("");
    ResetSystemIdentityForTesting();
    GenericNetworkTestFixture::TearDown();
  }

  std::string Register() const { return dir_.Read(kRegister); }
  // The register as loaded: root, then each entry's attributes.
  std::string Entries() const {
    XmlObject document;
    if (!document.LoadFile(kRegister)) return "(none)";
    return Describe(document);
  }

  testing::ScopedEnv system_{kSystemSetting, "station-A"};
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
  EXPECT_EQ(Entries(),
            "DUPMACAddressList; MACAddress Index='1' MAC='00-1A-4B-12-34-56' System='station-A'");

  // The same system again: passes, the register stays as it was.
  const std::string once = Register();
  EXPECT_EQ(Outcome(RunAsHost(test)), "passed");
  EXPECT_EQ(Register(), once);

  device_.setMacAddress("00-1A-4B-12-34-57");
  EXPECT_EQ(Outcome(RunAsHost(test)), "passed");
  EXPECT_EQ(Entries(),
            "DUPMACAddressList; MACAddress Index='1' MAC='00-1A-4B-12-34-56' System='station-A'; "
            "MACAddress Index='2' MAC='00-1A-4B-12-34-57' System='station-A'");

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
  EXPECT_THAT(Entries(), ::testing::EndsWith(
                             "MACAddress Index='4' MAC='00-1A-4B-12-34-56' System='station-A'"));
}

TEST_F(DuplicateMacCheckTest, ANewEntryIsNumberedAfterEveryChildWhateverItsName) {
  dir_.Write(kRegister,
             "<DUPMACAddressList><Station name='line 3'/>"
             "<MACAddress Index='1' MAC='00-1A-4B-12-34-57'/></DUPMACAddressList>");
  DupMACTest test(device_);
  EXPECT_EQ(Outcome(RunAsHost(test)), "passed");
  EXPECT_THAT(Entries(), ::testing::EndsWith(
                             "MACAddress Index='3' MAC='00-1A-4B-12-34-56' System='station-A'"));
}

// Which system recorded an address decides; entries that name no system (registers written
// before, or systems without an identity) are counted as they always were: one passes, two fail.
TEST_F(DuplicateMacCheckTest, TheRegisterTellsSystemsApart) {
  struct Case {
    const char* label;
    const char* entries;  // the register's entries before the run
    const char* system;   // nullptr: this system has no identity
    const char* caption;  // nullptr: passes
    const char* added;    // the entry the run appends; nullptr: the file stays byte for byte
  };
  const Case cases[] = {
      {"another system's", "<MACAddress Index='1' MAC='00-1A-4B-12-34-56' System='station-B'/>",
       "station-A", "Duplicate mac address found", nullptr},
      {"ours", "<MACAddress Index='1' MAC='00-1A-4B-12-34-56' System='station-A'/>", "station-A",
       nullptr, nullptr},
      {"ours twice",
       "<MACAddress Index='1' MAC='00-1A-4B-12-34-56' System='station-A'/>"
       "<MACAddress Index='2' MAC='00-1A-4B-12-34-56' System='station-A'/>",
       "station-A", nullptr, nullptr},
      {"one old", "<MACAddress Index='1' MAC='00-1A-4B-12-34-56'/>", "station-A", nullptr, nullptr},
      {"one old, System empty", "<MACAddress Index='1' MAC='00-1A-4B-12-34-56' System=''/>",
       "station-A", nullptr, nullptr},
      {"two old",
       "<MACAddress Index='1' MAC='00-1A-4B-12-34-56'/>"
       "<MACAddress Index='2' MAC='00-1A-4B-12-34-56'/>",
       "station-A", "Duplicate mac address found", nullptr},
      {"old and ours",
       "<MACAddress Index='1' MAC='00-1A-4B-12-34-56'/>"
       "<MACAddress Index='2' MAC='00-1A-4B-12-34-56' System='station-A'/>",
       "station-A", nullptr, nullptr},
      {"old and another's",
       "<MACAddress Index='1' MAC='00-1A-4B-12-34-56'/>"
       "<MACAddress Index='2' MAC='00-1A-4B-12-34-56' System='station-B'/>",
       "station-A", "Duplicate mac address found", nullptr},
      {"ours and another's",
       "<MACAddress Index='1' MAC='00-1A-4B-12-34-56' System='station-A'/>"
       "<MACAddress Index='2' MAC='00-1A-4B-12-34-56' System='station-B'/>",
       "station-A", "Duplicate mac address found", nullptr},
      // Only the same address text counts, and only the same system text.
      {"others' addresses",
       "<MACAddress Index='1' MAC='00-1A-4B-12-34-57' System='station-B'/>"
       "<MACAddress Index='2' MAC='00-1a-4b-12-34-56' System='station-B'/>"
       "<MACAddress Index='3' MAC='00-1A-4B-12-34-57'/>",
       "station-A", nullptr, "MACAddress Index='4' MAC='00-1A-4B-12-34-56' System='station-A'"},
      {"system of another case",
       "<MACAddress Index='1' MAC='00-1A-4B-12-34-56' System='STATION-A'/>", "station-A",
       "Duplicate mac address found", nullptr},
      // An identity is text like any other: markup in it is stored and read back as it is.
      {"markup, new", "", "line '3' <A&B>", nullptr,
       "MACAddress Index='1' MAC='00-1A-4B-12-34-56' System='line '3' <A&B>'"},
      {"markup, ours",
       "<MACAddress Index='1' MAC='00-1A-4B-12-34-56' System='line &apos;3&apos; "
       "&lt;A&amp;B&gt;'/>",
       "line '3' <A&B>", nullptr, nullptr},
      // Without an identity: every equal entry counts, whoever recorded it.
      {"no identity, another system's once",
       "<MACAddress Index='1' MAC='00-1A-4B-12-34-56' System='station-B'/>", nullptr, nullptr,
       nullptr},
      {"no identity, two systems'",
       "<MACAddress Index='1' MAC='00-1A-4B-12-34-56' System='station-B'/>"
       "<MACAddress Index='2' MAC='00-1A-4B-12-34-56' System='station-C'/>",
       nullptr, "Duplicate mac address found", nullptr},
      {"no identity, new", "<MACAddress Index='1' MAC='00-1A-4B-12-34-57' System='station-B'/>",
       nullptr, nullptr, "MACAddress Index='2' MAC='00-1A-4B-12-34-56'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const testing::ScopedEnv system(kSystemSetting, c.system);
    ResetSystemIdentityForTesting();
    const std::string content = std::string("<?xml version=\"1.0\"?>\n<DUPMACAddressList>") +
                                c.entries + "</DUPMACAddressList>\n";
    dir_.Write(kRegister, content);
    DupMACTest test(device_);
    if (c.caption == nullptr) {
      EXPECT_EQ(Outcome(RunAsHost(test)), "passed");
    } else {
      EXPECT_THAT(Outcome(RunAsHost(test)), FailedWith(c.caption, ""));
    }
    if (c.added == nullptr) {
      EXPECT_EQ(Register(), content);
    } else {
      EXPECT_THAT(Entries(), ::testing::EndsWith(std::string("; ") + c.added));
    }
  }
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
  EXPECT_EQ(Entries(),
            "DUPMACAddressList; MACAddress Index='1' MAC='00-1A-4B-12-34-56' System='station-A'");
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
            "Index='2' MAC='00-1A-4B-12-34-56' System='station-A'");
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
  std::snprintf(text, sizeof text, "02-00-00-%02X-%02X-%02X", system, round >> 8, round & 0xff);
  return text;
}

std::string SystemOf(size_t station) {
  return "station-" + std::to_string(station);
}

struct Station {
  std::filesystem::path directory;     // its working directory
  std::vector<std::string> addresses;  // recorded in this order
};

// Runs one process per station at once, each its own system (SystemOf), recording its addresses
// in order. Answers how many runs of each failed with "Duplicate mac address found"; any other
// failure, or a station that does not finish within two minutes, fails the test.
constexpr auto kPauseBetweenRuns = std::chrono::milliseconds(15);

std::vector<int> RunConcurrentStations(const std::vector<Station>& stations) {
  // Real time: under load the lock must not time out early.
  SetClockSpeed(1);
  int start[2];
  EXPECT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (size_t index = 0; index < stations.size(); ++index) {
    const pid_t pid = ::fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      if (::chdir(stations[index].directory.c_str()) != 0) ::_exit(255);
      ::setenv(kSystemSetting, SystemOf(index).c_str(), 1);
      ResetSystemIdentityForTesting();
      char ignored;
      // Every station starts when the parent closes the pipe.
      static_cast<void>(::read(start[0], &ignored, 1));
      NetworkDevice device("eth" + std::to_string(index));
      int duplicates = 0;
      for (const std::string& mac : stations[index].addresses) {
        device.setMacAddress(mac);
        DupMACTest test(device);
        XmlObject request("<runTest/>");
        try {
          if (!test.DoRun(request)) ::_exit(255);
        } catch (const MdaError& error) {
          if (error.Caption() != "Duplicate mac address found") {
            std::fprintf(stderr, "station %zu: %s (%s)\n", index, error.Caption().c_str(),
                         error.Detail().c_str());
            ::_exit(255);
          }
          ++duplicates;
        } catch (...) {
          ::_exit(255);
        }
        // A station's runs are seconds apart. Without a pause the station that has just
        // written takes the lock again before a waiting one polls, and the last to get a
        // turn waits for all the others' whole sequences.
        std::this_thread::sleep_for(kPauseBetweenRuns);
      }
      ::_exit(std::min(duplicates, 254));
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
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
  std::vector<int> duplicates;
  for (size_t i = 0; i < children.size(); ++i) {
    if (statuses[i] == -1) {
      ::kill(children[i], SIGKILL);
      ::waitpid(children[i], &statuses[i], 0);
      ADD_FAILURE() << "station " << i << " did not finish in time";
    }
    const bool exited = WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) != 255;
    EXPECT_TRUE(exited) << "station " << i << ": status " << statuses[i];
    duplicates.push_back(exited ? WEXITSTATUS(statuses[i]) : -1);
  }
  return duplicates;
}

// The register holds exactly `expected` (address -> the systems that may have recorded it), each
// once, numbered in order.
void ExpectRegister(const std::string& registerPath,
                    const std::map<std::string, std::set<std::string>>& expected) {
  XmlObject document;
  ASSERT_TRUE(document.LoadFile(registerPath));
  const std::vector<XmlObject*> entries = Select(document, "MACAddress");
  ASSERT_EQ(entries.size(), expected.size());
  std::set<std::string> recorded;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string mac = entries[i]->GetAttribute("MAC");
    EXPECT_EQ(entries[i]->GetAttribute("Index"), std::to_string(i + 1));
    EXPECT_TRUE(recorded.insert(mac).second) << mac << " twice";
    const auto systems = expected.find(mac);
    ASSERT_NE(systems, expected.end()) << mac;
    EXPECT_EQ(systems->second.count(entries[i]->GetAttribute("System")), 1u) << mac;
  }
}

constexpr int kSystems = 2;
constexpr int kRounds = 40;

// kSystems stations, each with kRounds addresses of its own.
std::vector<Station> SeparateStations(const std::vector<std::filesystem::path>& directories,
                                      std::map<std::string, std::set<std::string>>& expected) {
  std::vector<Station> stations;
  for (int system = 0; system < kSystems; ++system) {
    Station station{directories[static_cast<size_t>(system)], {}};
    for (int round = 0; round < kRounds; ++round) {
      station.addresses.push_back(MacOf(system, round));
      expected[MacOf(system, round)] = {SystemOf(static_cast<size_t>(system))};
    }
    stations.push_back(std::move(station));
  }
  return stations;
}

TEST_F(DuplicateMacCheckTest, ConcurrentSystemsLoseNoEntry) {
  std::map<std::string, std::set<std::string>> expected;
  const std::vector<Station> stations =
      SeparateStations(std::vector<std::filesystem::path>(kSystems, dir_.path()), expected);
  EXPECT_EQ(RunConcurrentStations(stations), std::vector<int>(kSystems, 0));
  ExpectRegister(kRegister, expected);
}

// Stations race to record addresses that two of them share: for each, whoever comes second
// fails, and no entry is lost.
TEST_F(DuplicateMacCheckTest, ConcurrentSystemsSharingAddressesFailOncePerAddress) {
  constexpr int kStations = 8;
  constexpr int kAddresses = 250;
  constexpr int kSharedPerStation = 5;  // 40 in all
  std::map<std::string, std::set<std::string>> expected;
  std::vector<Station> stations(kStations, Station{dir_.path(), {}});
  for (int system = 0; system < kStations; ++system) {
    for (int round = 0; round < kAddresses; ++round) {
      const std::string mac = MacOf(system, round);
      stations[static_cast<size_t>(system)].addresses.push_back(mac);
      expected[mac].insert(SystemOf(static_cast<size_t>(system)));
      // The next station records a few of them at the same point of its own sequence.
      if (round % (kAddresses / kSharedPerStation) == 0) {
        const int neighbour = (system + 1) % kStations;
        stations[static_cast<size_t>(neighbour)].addresses.push_back(mac);
        expected[mac].insert(SystemOf(static_cast<size_t>(neighbour)));
      }
    }
  }
  const std::vector<int> duplicates = RunConcurrentStations(stations);
  EXPECT_EQ(std::accumulate(duplicates.begin(), duplicates.end(), 0),
            kStations * kSharedPerStation);
  ExpectRegister(kRegister, expected);
}

TEST_F(DuplicateMacCheckTest, StationsSharingARegisterThroughLinksLoseNoEntry) {
  // Each station has its own directory; one links to the shared register by a relative path,
  // the other by an absolute one. The register starts empty, as an operator would set it up.
  testing::ScopedTempDir shared;
  shared.Write("register.xml", "");
  std::vector<std::filesystem::path> directories;
  for (int system = 0; system < kSystems; ++system) {
    const std::filesystem::path station = dir_.path() / ("station" + std::to_string(system));
    std::filesystem::create_directory(station);
    const std::filesystem::path target =
        system == 0 ? std::filesystem::relative(shared.path(), station) / "register.xml"
                    : shared.path() / "register.xml";
    std::filesystem::create_symlink(target, station / kRegister);
    directories.push_back(station);
  }
  std::map<std::string, std::set<std::string>> expected;
  EXPECT_EQ(RunConcurrentStations(SeparateStations(directories, expected)),
            std::vector<int>(kSystems, 0));
  ExpectRegister(shared.File("register.xml"), expected);
  for (const std::filesystem::path& station : directories) {
    EXPECT_TRUE(std::filesystem::is_symlink(station / kRegister)) << station;
  }
}

}  // namespace
}  // namespace lanprobe
