// lanprobe on a pseudo-terminal: Ctrl-C typed at an operator prompt, many times over.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_process.h"
#include "fake_component_install.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::testing {
namespace {

using ::testing::HasSubstr;

constexpr int kTries = 20;
constexpr char kCtrlC = '\x03';

// Types Ctrl-C once the prompt asks for a choice; answers the runs' exit statuses.
std::vector<TerminalResult> CtrlCAtThePrompt(const std::string& program,
                                             const std::vector<std::string>& args) {
  std::vector<TerminalResult> results;
  for (int i = 0; i < kTries; ++i) {
    bool typed = false;
    TerminalRun run;
    run.program = program;
    run.args = args;
    run.timeoutMs = 20000;
    run.onScreen = [&typed](const std::string& screen) {
      if (typed || screen.find("Choose 1-") == std::string::npos) return std::string();
      typed = true;
      return std::string(1, kCtrlC);
    };
    results.push_back(RunLanprobeOnTerminal(run));
    if (!typed) ADD_FAILURE() << "no prompt:\n" << results.back().screen;
  }
  return results;
}

void ExpectCanceledEveryTime(const std::vector<TerminalResult>& results, const std::string& line) {
  int canceled = 0;
  for (const TerminalResult& result : results) {
    EXPECT_FALSE(result.timedOut);
    if (result.status == 3 && result.screen.find(line) != std::string::npos) {
      ++canceled;
    } else {
      ADD_FAILURE() << "exit status " << result.status << ":\n" << result.screen;
    }
  }
  EXPECT_EQ(canceled, kTries);
}

// The component's LED test: the first prompt's empty answer is START, the second's is
// "Fail"; the cancel must be in before either reaches the test.
TEST(CliTerminal, CtrlCAtTheLedTestsPromptEndsItCanceledEveryTime) {
  ScopedTempDir dir;
  const std::vector<std::string> prefix = {"--factory", "-C", dir.path().string()};
  std::vector<std::string> catalog = prefix;
  catalog.insert(catalog.end(), {"id", "--json=raw"});
  if (Lanprobe(catalog).out.find("\"LEDTest\"") == std::string::npos) {
    GTEST_SKIP() << "no adapter of the fixture machine offers LEDTest";
  }
  std::vector<std::string> args = prefix;
  args.insert(args.end(), {"run", "eth3", "LEDTest", "delay=0", "--retries", "0"});
  ExpectCanceledEveryTime(CtrlCAtThePrompt(LANPROBE_CLI, args), "eth3 LEDTest: canceled");
}

TEST(CliTerminal, CtrlCAtAScriptedPromptEndsItCanceledEveryTime) {
  const FakeComponentInstall install;
  const std::vector<TerminalResult> results =
      CtrlCAtThePrompt(install.Program(), {"run", "eth0", "promptTest"});
  ExpectCanceledEveryTime(results, "eth0 promptTest: canceled");
  EXPECT_THAT(results.front().screen,
              ::testing::AllOf(HasSubstr("canceling promptTest on eth0"),
                               HasSubstr("the run is being canceled; the prompt gets the empty "
                                         "answer")));
}

}  // namespace
}  // namespace lanprobe::testing
