// Tests of this system's identity: the order of its sources, the values that are not
// identities, and sources that are odd, unreadable or hostile.
#include "common/system_identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "common/sysroot.h"
#include "support/child_process.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

// These paths have no leading slash because std::filesystem's `/` with an absolute right-hand side
// would discard root_.
constexpr const char* kUuid = "sys/class/dmi/id/product_uuid";
constexpr const char* kSerial = "sys/class/dmi/id/board_serial";
constexpr const char* kMachineId = "etc/machine-id";
// A well-formed UUID that is not a placeholder, used as a real hardware value.
constexpr const char* kRealUuid = "4c4c4544-0042-3510-8052-b4c04f333232";
// What `systemd-id128 machine-id --app-specific=f90e761e8a7645588561c65e893c1a22` shows on a
// machine whose /etc/machine-id is 0123456789abcdef0123456789abcdef.
constexpr const char* kDerivedId = "e57ba957c7ef4878b4797a47b28ac8ca";

// Matching ignores case and surrounding whitespace but covers the whole value: "Default string 2"
// and "Nonesuch" are real values, while "None" and "  Default string\n" are placeholders.
TEST(SystemIdentityTest, Placeholders) {
  struct Case {
    const char* value;
    bool placeholder;
  };
  const Case cases[] = {
      {"00000000-0000-0000-0000-000000000000", true},
      {"00000000000000000000000000000000", true},
      {"0", true},
      {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", true},
      {"ffffffffffffffff", true},
      {"03000200-0400-0500-0006-000700080009", true},
      {"To Be Filled By O.E.M.", true},
      {"to be filled by o.e.m.", true},
      {"  Default string\n", true},
      {"System Serial Number", true},
      {"Not Settable", true},
      {"None", true},
      {"Not Specified", true},
      {"0123456789", true},
      {"uninitialized", true},
      // Real values, even where they look like one in part.
      {kRealUuid, false},
      {"00000000-0000-0000-0000-000000000001", false},
      {"FF00", false},
      {"-", false},
      {"CN7016352G0123", false},
      {"Default string 2", false},
      {"Nonesuch", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlaceholderIdentity(c.value), c.placeholder) << '"' << c.value << '"';
  }
}

TEST(SystemIdentityTest, CleanText) {
  // A value of exactly kMaxSystemIdentityLength characters is accepted, even with a trailing
  // newline, so trimming comes before the length check. One more character rejects it.
  const std::string longest(kMaxSystemIdentityLength, 'a');
  struct Case {
    std::string raw;
    const char* clean;  // nullptr: not an identity
  };
  // Outer spaces, tabs, CR and LF are trimmed and inner spaces kept. Control bytes, DEL, non-ASCII
  // bytes (here UTF-8 é) and an embedded NUL each reject the value.
  const Case cases[] = {
      {" \tCN7016352G0123 \r\n", "CN7016352G0123"},
      {"Line 3 station", "Line 3 station"},
      {longest + "\n", longest.c_str()},
      {longest + "a", nullptr},
      {"", nullptr},
      {" \n", nullptr},
      {"ABC\x01"
       "DEF",
       nullptr},
      {"ABC\x7f", nullptr},
      {"caf\xc3\xa9", nullptr},
      {std::string("AB\0CD", 5), nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> clean = CleanIdentityText(c.raw);
    if (c.clean == nullptr) {
      EXPECT_FALSE(clean) << '"' << c.raw << '"';
    } else {
      EXPECT_EQ(clean.value_or("(none)"), c.clean);
    }
  }
}

TEST(SystemIdentityTest, ApplicationSpecificMachineId) {
  EXPECT_EQ(ApplicationSpecificMachineId("0123456789abcdef0123456789abcdef"), kDerivedId);
  EXPECT_EQ(ApplicationSpecificMachineId("0123456789ABCDEF0123456789ABCDEF"), kDerivedId);
  EXPECT_EQ(ApplicationSpecificMachineId("01234567-89ab-cdef-0123-456789abcdef"), kDerivedId);
  // Rejected inputs: 31 hex digits, a non-hex 'g', a dash outside the UUID positions, and a word
  // that is not hex at all.
  for (const char* bad : {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdeg",
                          "0123456789-abcdef0123456789abcdef", "machine"}) {
    EXPECT_FALSE(ApplicationSpecificMachineId(bad)) << bad;
  }
}

// Each test gets its own sysroot and a cleared identity cache. noSetting_ keeps LANPROBE_SYSTEM_ID
// unset unless a case sets it.
class SystemIdentitySourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSysrootForTesting(root_.path().string());
    ResetSystemIdentityForTesting();
  }
  void TearDown() override {
    SetSysrootForTesting("");
    ResetSystemIdentityForTesting();
    SetDebugEnabled(false);
  }

  // Creates the missing parent directories first, so any source path can be written.
  void Put(const std::string& path, const std::string& content) const {
    std::filesystem::create_directories((root_.path() / path).parent_path());
    root_.Write(path, content);
  }

  // Clears the cache first, so every call looks the identity up again. Formats the result as
  // "value @source", which reads " @" when no source is usable.
  static std::string Read() {
    ResetSystemIdentityForTesting();
    const SystemIdentity identity = ThisSystemIdentity();
    return identity.value + " @" + identity.source;
  }

  testing::ScopedTempDir root_;
  testing::ScopedEnv noSetting_{"LANPROBE_SYSTEM_ID", nullptr};
};

TEST_F(SystemIdentitySourcesTest, FirstUsableSourceWins) {
  struct Case {
    const char* label;
    std::string uuid, serial, machineId;  // "(none)": no such file
    const char* setting;                  // nullptr: unset
    std::string expected;
  };
  // The sentinel "(none)" means the file is not created at all.
  const std::string none = "(none)";
  const std::string uuidFile = "/sys/class/dmi/id/product_uuid";
  const std::string serialFile = "/sys/class/dmi/id/board_serial";
  const std::string machineIdFile = "/etc/machine-id";
  const std::string machineId = "0123456789abcdef0123456789abcdef\n";
  // The order is: setting, then product UUID, then board serial, then machine ID. A machine ID is
  // reported as its application-specific form; if it is not 32 hex digits, no identity is found.
  // The setting is trimmed and taken even when it looks like a placeholder, while a blank or
  // unprintable setting falls through to the UUID. A 1 MiB UUID is rejected as too long.
  const Case cases[] = {
      {"all three", std::string(kRealUuid) + "\n", "CN701\n", machineId, nullptr,
       std::string(kRealUuid) + " @" + uuidFile},
      {"uuid all zeros", "00000000-0000-0000-0000-000000000000\n", "CN701\n", machineId, nullptr,
       "CN701 @" + serialFile},
      {"no uuid", none, "  CN701  \n", machineId, nullptr, "CN701 @" + serialFile},
      {"serial unset", none, "To be filled by O.E.M.\n", machineId, nullptr,
       std::string(kDerivedId) + " @" + machineIdFile},
      {"uuid of odd bytes", "4c4c\xff\x01\n", "Default string\n", machineId, nullptr,
       std::string(kDerivedId) + " @" + machineIdFile},
      {"huge uuid", std::string(1 << 20, 'a'), none, machineId, nullptr,
       std::string(kDerivedId) + " @" + machineIdFile},
      {"serial too long", none, std::string(kMaxSystemIdentityLength + 1, 'S'), machineId, nullptr,
       std::string(kDerivedId) + " @" + machineIdFile},
      {"machine ID not made yet", none, none, "uninitialized\n", nullptr, " @"},
      {"machine ID all zeros", none, none, "00000000000000000000000000000000\n", nullptr, " @"},
      {"machine ID of another form", none, none, "station-7\n", nullptr, " @"},
      {"empty files", "", "\n", "", nullptr, " @"},
      {"nothing", none, none, none, nullptr, " @"},
      {"setting first", std::string(kRealUuid) + "\n", none, none, " Line 3 \n",
       "Line 3 @LANPROBE_SYSTEM_ID"},
      // The operator's word is taken even when it looks like a placeholder.
      {"setting placeholder", std::string(kRealUuid) + "\n", none, none, "None",
       "None @LANPROBE_SYSTEM_ID"},
      {"setting blank", std::string(kRealUuid) + "\n", none, none, "  ",
       std::string(kRealUuid) + " @" + uuidFile},
      {"setting unprintable", std::string(kRealUuid) + "\n", none, none, "line\x1b[2J",
       std::string(kRealUuid) + " @" + uuidFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Source files from the previous case are removed, so only this case's files exist.
    std::filesystem::remove_all(root_.path() / "sys");
    std::filesystem::remove_all(root_.path() / "etc");
    if (c.uuid != none) Put(kUuid, c.uuid);
    if (c.serial != none) Put(kSerial, c.serial);
    if (c.machineId != none) Put(kMachineId, c.machineId);
    const testing::ScopedEnv setting("LANPROBE_SYSTEM_ID", c.setting);
    EXPECT_EQ(Read(), c.expected);
  }
}

// A FIFO at the UUID path has no writer, so opening it for reading could block. The look-up must
// skip it and reach the serial number.
TEST_F(SystemIdentitySourcesTest, SourcesThatAreNotFilesAreSkippedWithoutWaiting) {
  Put(kSerial, "CN701\n");
  std::filesystem::create_directories(root_.path() / "sys/class/dmi/id");
  ASSERT_EQ(::mkfifo((root_.path() / kUuid).c_str(), 0600), 0);
  EXPECT_EQ(testing::ExitStatusWithinBound(
                [] { return Read() == "CN701 @/sys/class/dmi/id/board_serial" ? 0 : 1; }),
            0);
  std::filesystem::remove(root_.path() / kUuid);
  // A directory in place of the UUID file is also skipped.
  std::filesystem::create_directory(root_.path() / kUuid);
  EXPECT_EQ(Read(), "CN701 @/sys/class/dmi/id/board_serial");
}

// The UUID is readable by root only: a station's normal user goes on to the next source.
TEST_F(SystemIdentitySourcesTest, AnUnreadableSourceIsSkipped) {
  Put(kUuid, std::string(kRealUuid) + "\n");
  Put(kSerial, "CN701\n");
  // Mode 0 makes the UUID unreadable to any non-root user.
  ASSERT_EQ(::chmod((root_.path() / kUuid).c_str(), 0), 0);
  // Root reads any file: the look-up runs as nobody, who must get through the directories.
  for (std::filesystem::path dir = root_.path() / "sys/class/dmi/id";
       dir != root_.path().parent_path(); dir = dir.parent_path()) {
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  }
  EXPECT_EQ(testing::ExitStatusWithinBound([] {
              // Exit status 2 marks a failure to drop privileges, kept apart from status 1, a
              // wrong identity.
              if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
              return Read() == "CN701 @/sys/class/dmi/id/board_serial" ? 0 : 1;
            }),
            0);
}

// Debug lines go to stderr, which the test captures around each look-up.
TEST_F(SystemIdentitySourcesTest, DebugLinesNameTheSourceUsedAndWhyOthersWereNot) {
  Put(kUuid, "03000200-0400-0500-0006-000700080009\n");
  Put(kMachineId, "0123456789abcdef0123456789abcdef\n");
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  Read();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("/sys/class/dmi/id/product_uuid skipped: placeholder "
                                        "\"03000200-0400-0500-0006-000700080009\""));
  // The serial file does not exist; only the prefix is checked, not the reason given.
  EXPECT_THAT(log, ::testing::HasSubstr("/sys/class/dmi/id/board_serial skipped: "));
  EXPECT_THAT(log, ::testing::HasSubstr(std::string("System identity \"") + kDerivedId +
                                        "\" from /etc/machine-id (application-specific)"));

  // With the machine ID gone, the UUID is still a placeholder and the serial is absent, so no
  // source is usable.
  std::filesystem::remove(root_.path() / kMachineId);
  ::testing::internal::CaptureStderr();
  Read();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("System identity: none usable"));
}

// The first result is cached: a changed serial file goes unseen until
// ResetSystemIdentityForTesting clears the cache.
TEST_F(SystemIdentitySourcesTest, KeptForTheProcessUntilReset) {
  Put(kSerial, "CN701\n");
  EXPECT_EQ(ThisSystemIdentity().value, "CN701");
  Put(kSerial, "CN702\n");
  EXPECT_EQ(ThisSystemIdentity().value, "CN701");
  ResetSystemIdentityForTesting();
  EXPECT_EQ(ThisSystemIdentity().value, "CN702");
}

}  // namespace
}  // namespace lanprobe
