// Tests of the power-off hook with harmless commands: command splitting, running, waiting.
#include "tc/network/power_off.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

using testing::ScopedEnv;
using testing::ScopedTempDir;
using Words = std::vector<std::string>;

// Splitting is on blanks and tabs only. Quotes, $ and ; stay as plain characters, and a command of
// only blanks gives no words at all.
TEST(PowerOffTest, CommandIsSplitOnBlanksWithoutAShell) {
  const std::vector<std::pair<std::string, Words>> cases = {
      {"", {}},
      {" \t ", {}},
      {"poweroff", {"poweroff"}},
      {"  touch   /tmp/a\tb  ", {"touch", "/tmp/a", "b"}},
      {"echo 'a b' $HOME;x", {"echo", "'a", "b'", "$HOME;x"}},
  };
  for (const auto& [text, words] : cases) {
    EXPECT_EQ(SplitPowerOffCommand(text), words) << "'" << text << "'";
  }
}

// A marker file in a temporary directory proves the command really ran.
TEST(PowerOffTest, CommandSucceedsOnlyWhenItRunsAndExitsWithZero) {
  ScopedTempDir dir;
  const std::string marker = dir.File("ran");
  EXPECT_TRUE(RunPowerOffCommand({"touch", marker}));
  EXPECT_TRUE(std::filesystem::exists(marker));
  // Each false case is a different failure: a non-zero exit, a program that cannot be started, and
  // an empty word list.
  EXPECT_FALSE(RunPowerOffCommand({"false"}));
  EXPECT_FALSE(RunPowerOffCommand({dir.File("no-such-program")}));
  EXPECT_FALSE(RunPowerOffCommand({}));
  EXPECT_FALSE(RunPowerOffCommand({"sleep", "30"}, 200));  // killed at the time-out
}

TEST(PowerOffTest, SettingNamesTheCommandToRun) {
  ScopedTempDir dir;
  const std::string marker = dir.File("powered-off");
  {
    // ScopedEnv sets the variable only for this block, so each block sees its own command and the
    // old value returns afterwards.
    ScopedEnv command("LANPROBE_POWEROFF_COMMAND", ("touch " + marker).c_str());
    // PowerOffSystem reads the command from LANPROBE_POWEROFF_COMMAND, splits it, and reports
    // whether it ran and exited with zero.
    EXPECT_TRUE(PowerOffSystem());
    EXPECT_TRUE(std::filesystem::exists(marker));
  }
  {
    ScopedEnv command("LANPROBE_POWEROFF_COMMAND", "false");
    EXPECT_FALSE(PowerOffSystem());
  }
  {
    // A blank setting must never fall through to the machine's own power-off.
    ScopedEnv command("LANPROBE_POWEROFF_COMMAND", "   ");
    EXPECT_FALSE(PowerOffSystem());
  }
}

}  // namespace
}  // namespace lanprobe
