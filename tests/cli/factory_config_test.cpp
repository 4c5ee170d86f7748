// The working directory's diagconfig.xml for --factory runs.
#include "factory_config.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scoped_temp_dir.h"

namespace lanprobe::cli {
namespace {

using lanprobe::testing::ScopedTempDir;

// The child ends at once through _exit, skipping the test framework's exit handlers, and waitpid
// reaps it, so the returned pid belongs to no running process.
pid_t EndedProcess() {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  return gone;
}

// Builds the text PrepareRunMode writes for a temporary config, leaving out each identity
// attribute that is empty; attribute order matters because a test compares the file byte for byte.
std::string TemporaryText(const ProcessIdentity& owner) {
  std::string text =
      "<diagconfig writtenBy=\"lanprobe --factory\" pid=\"" + std::to_string(owner.pid) + "\"";
  if (!owner.started.empty()) text += " started=\"" + owner.started + "\"";
  if (!owner.boot.empty()) text += " boot=\"" + owner.boot + "\"";
  if (!owner.pidNamespace.empty()) text += " pidNamespace=\"" + owner.pidNamespace + "\"";
  return text + "><factory/></diagconfig>\n";
}

TEST(CliFactoryConfig, KindsOfConfig) {
  ScopedTempDir dir(true);
  // Before any file exists, the config is missing.
  EXPECT_EQ(InspectConfig(kConfigFile).kind, ConfigKind::kMissing);
  struct Case {
    const char* text;
    ConfigKind kind;
  };
  // The cases show the rules: a factory element anywhere, in any letter case and under any root,
  // makes a factory config; malformed XML is unreadable; an empty file counts as another config;
  // the writtenBy marker makes a temporary one whatever pid it names.
  const Case cases[] = {
      {"<diagconfig><factory/></diagconfig>", ConfigKind::kFactory},
      {"<anything><mode/><FACTORY/></anything>", ConfigKind::kFactory},
      {"<diagconfig><mode surveyOnly=\"1\"/></diagconfig>", ConfigKind::kOther},
      {"<diagconfig><factory></diagconfig>", ConfigKind::kUnreadable},
      {"", ConfigKind::kOther},
      {"<diagconfig writtenBy=\"lanprobe --factory\" pid=\"1\"><factory/></diagconfig>",
       ConfigKind::kTemporary},
  };
  for (const Case& c : cases) {
    dir.Write(kConfigFile, c.text);
    EXPECT_EQ(InspectConfig(kConfigFile).kind, c.kind) << c.text;
  }
  // Neither a FIFO (no writer: reading would wait) nor a directory is read.
  std::filesystem::remove(kConfigFile);
  // Opening a FIFO with no writer for reading would block.
  ASSERT_EQ(::mkfifo(kConfigFile, 0600), 0);
  EXPECT_EQ(InspectConfig(kConfigFile).kind, ConfigKind::kUnreadable);
  std::filesystem::remove(kConfigFile);
  std::filesystem::create_directory(kConfigFile);
  const ConfigInfo directory = InspectConfig(kConfigFile);
  EXPECT_EQ(directory.kind, ConfigKind::kUnreadable);
  EXPECT_EQ(directory.problem, "a directory, not a regular file");
}

TEST(CliFactoryConfig, WritesAMissingConfigNamingThisProcessForTheRunOnly) {
  ScopedTempDir dir(true);
  {
    // Kept in its own block so setup's destruction at the closing brace removes the temporary
    // file, which the check after the block confirms.
    RunModeSetup setup = PrepareRunMode(true);
    ASSERT_TRUE(setup.error.empty()) << setup.error;
    ASSERT_TRUE(setup.temporary);
    const ConfigInfo info = InspectConfig(kConfigFile);
    EXPECT_EQ(info.kind, ConfigKind::kTemporary);
    // The file names this process by pid, start time, boot and pid namespace, and its owner is
    // seen as running.
    const ProcessIdentity self = OwnIdentity();
    EXPECT_EQ(info.owner.pid, ::getpid());
    EXPECT_FALSE(self.started.empty());
    EXPECT_EQ(info.owner.started, self.started);
    EXPECT_EQ(info.owner.boot, self.boot);
    EXPECT_EQ(info.owner.pidNamespace, self.pidNamespace);
    EXPECT_EQ(info.ownerState, OwnerState::kRunning);
    EXPECT_EQ(dir.Read(kConfigFile), TemporaryText(self));
    // Another --factory run in the same directory meanwhile is refused.
    EXPECT_NE(PrepareRunMode(true).error.find("process"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(kConfigFile));
}

TEST(CliFactoryConfig, LeavesAFileThatReplacedOurs) {
  ScopedTempDir dir(true);
  RunModeSetup setup = PrepareRunMode(true);
  ASSERT_TRUE(setup.temporary);
  // The file is swapped for an operator's factory config while the run still holds its temporary
  // one.
  std::filesystem::remove(kConfigFile);
  dir.Write(kConfigFile, "<diagconfig><factory/></diagconfig>");
  // Remove leaves the replacement in place.
  setup.temporary->Remove();
  EXPECT_TRUE(std::filesystem::exists(kConfigFile));
}

TEST(CliFactoryConfig, OperatorFilesAreNeverChanged) {
  ScopedTempDir dir(true);
  dir.Write(kConfigFile, "<diagconfig><mode/></diagconfig>");
  // Under --factory an operator config without a factory element is refused and nothing temporary
  // is made; without --factory the same file is accepted.
  RunModeSetup refused = PrepareRunMode(true);
  EXPECT_NE(refused.error.find("<factory/>"), std::string::npos);
  EXPECT_FALSE(refused.temporary);
  EXPECT_TRUE(PrepareRunMode(false).error.empty());

  dir.Write(kConfigFile, "<diagconfig><factory/></diagconfig>");
  // An operator factory config is used as found: no temporary file and unchanged contents.
  RunModeSetup accepted = PrepareRunMode(true);
  EXPECT_TRUE(accepted.error.empty());
  EXPECT_FALSE(accepted.temporary);
  EXPECT_EQ(dir.Read(kConfigFile), "<diagconfig><factory/></diagconfig>");
}

// Whether the lanprobe that wrote a file still runs: a pid alone can belong to a later
// process by now.
TEST(CliFactoryConfig, TellsARunningWriterFromAnEndedOne) {
  // The identity needs a boot and a namespace to compare; each case below changes one field of
  // this process's identity.
  const ProcessIdentity self = OwnIdentity();
  ASSERT_FALSE(self.boot.empty());
  ASSERT_FALSE(self.pidNamespace.empty());
  struct Case {
    const char* what;
    ProcessIdentity owner;
    OwnerState state;
  };
  ProcessIdentity ended = self;
  ended.pid = EndedProcess();
  ProcessIdentity reused = self;
  // A start time one later stands for another process that got the same pid, so the owner counts
  // as gone.
  reused.started = std::to_string(std::stoull(self.started) + 1);
  ProcessIdentity rebooted = self;
  rebooted.boot = "00000000-0000-0000-0000-000000000000";
  ProcessIdentity elsewhere = self;
  // In another pid namespace the pid cannot be compared, so the state is unknown.
  elsewhere.pidNamespace = "pid:[1]";
  // With only a pid, the state rests on whether that pid is alive.
  const Case cases[] = {
      {"this process", self, OwnerState::kRunning},
      {"an ended process", ended, OwnerState::kGone},
      {"a later process with the same pid", reused, OwnerState::kGone},
      {"a process of an earlier boot", rebooted, OwnerState::kGone},
      {"another pid namespace", elsewhere, OwnerState::kUnknown},
      {"only a pid, running", {self.pid, "", "", ""}, OwnerState::kRunning},
      {"only a pid, ended", {ended.pid, "", "", ""}, OwnerState::kGone},
  };
  for (const Case& c : cases) EXPECT_EQ(StateOf(c.owner), c.state) << c.what;
}

TEST(CliFactoryConfig, RemovesTheTemporaryConfigOfAnEndedRunOnly) {
  ScopedTempDir dir(true);
  const ProcessIdentity self = OwnIdentity();
  ProcessIdentity reused = self;
  // A start time of 1 differs from this process's, so the pid counts as reused.
  reused.started = "1";
  ProcessIdentity elsewhere = self;
  elsewhere.pidNamespace = "pid:[1]";
  struct Case {
    const char* what;
    ProcessIdentity owner;
    bool removed;
  };
  const Case cases[] = {
      {"ended", {EndedProcess(), "", "", ""}, true},
      {"pid reused", reused, true},
      {"running", self, false},
      {"another pid namespace", elsewhere, false},
  };
  for (const Case& c : cases) {
    dir.Write(kConfigFile, TemporaryText(c.owner));
    // Without --factory, a stale temporary config is removed, while a running or unknown owner
    // keeps it.
    const RunModeSetup setup = PrepareRunMode(false);
    EXPECT_TRUE(setup.error.empty()) << c.what;
    EXPECT_EQ(!std::filesystem::exists(kConfigFile), c.removed) << c.what;
    // Each case yields exactly one notice, which starts with "warning: removed " only when the
    // file went.
    ASSERT_EQ(setup.notices.size(), 1u) << c.what;
    EXPECT_EQ(setup.notices[0].find("warning: removed ") == 0, c.removed) << setup.notices[0];
  }
}

}  // namespace
}  // namespace lanprobe::cli
