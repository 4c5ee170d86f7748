// The working directory's diagconfig.xml for --factory runs.
#include "factory_config.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scoped_temp_dir.h"

namespace lanprobe::cli {
namespace {

using lanprobe::testing::ScopedTempDir;

TEST(CliFactoryConfig, KindsOfConfig) {
  ScopedTempDir dir(true);
  EXPECT_EQ(InspectConfig(kConfigFile).kind, ConfigKind::kMissing);
  struct Case {
    const char* text;
    ConfigKind kind;
  };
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
}

TEST(CliFactoryConfig, WritesAMissingConfigForTheRunOnly) {
  ScopedTempDir dir(true);
  {
    RunModeSetup setup = PrepareRunMode(true);
    ASSERT_TRUE(setup.error.empty()) << setup.error;
    ASSERT_TRUE(setup.temporary);
    const ConfigInfo info = InspectConfig(kConfigFile);
    EXPECT_EQ(info.kind, ConfigKind::kTemporary);
    EXPECT_EQ(info.owner, ::getpid());
    EXPECT_TRUE(info.ownerAlive);
    // Another --factory run in the same directory meanwhile is refused.
    EXPECT_NE(PrepareRunMode(true).error.find("process"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(kConfigFile));
}

TEST(CliFactoryConfig, LeavesAFileThatReplacedOurs) {
  ScopedTempDir dir(true);
  RunModeSetup setup = PrepareRunMode(true);
  ASSERT_TRUE(setup.temporary);
  std::filesystem::remove(kConfigFile);
  dir.Write(kConfigFile, "<diagconfig><factory/></diagconfig>");
  setup.temporary->Remove();
  EXPECT_TRUE(std::filesystem::exists(kConfigFile));
}

TEST(CliFactoryConfig, OperatorFilesAreNeverChanged) {
  ScopedTempDir dir(true);
  dir.Write(kConfigFile, "<diagconfig><mode/></diagconfig>");
  RunModeSetup refused = PrepareRunMode(true);
  EXPECT_NE(refused.error.find("<factory/>"), std::string::npos);
  EXPECT_FALSE(refused.temporary);
  EXPECT_TRUE(PrepareRunMode(false).error.empty());

  dir.Write(kConfigFile, "<diagconfig><factory/></diagconfig>");
  RunModeSetup accepted = PrepareRunMode(true);
  EXPECT_TRUE(accepted.error.empty());
  EXPECT_FALSE(accepted.temporary);
  EXPECT_EQ(dir.Read(kConfigFile), "<diagconfig><factory/></diagconfig>");
}

TEST(CliFactoryConfig, RemovesTheTemporaryConfigOfAnEndedRun) {
  ScopedTempDir dir(true);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  dir.Write(kConfigFile, "<diagconfig writtenBy=\"lanprobe --factory\" pid=\"" +
                             std::to_string(gone) + "\"><factory/></diagconfig>");
  RunModeSetup setup = PrepareRunMode(false);
  EXPECT_TRUE(setup.error.empty());
  ASSERT_EQ(setup.notices.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(kConfigFile));
}

}  // namespace
}  // namespace lanprobe::cli
