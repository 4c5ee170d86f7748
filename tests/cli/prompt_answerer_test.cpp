// Answering prompts from scripted answers, from input, and with nothing left.
#include "prompt_answerer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "prompt_request.h"
#include "support/scoped_temp_dir.h"
#include "terminal_prompt.h"

namespace lanprobe::cli {
namespace {

// Two options without hotkeys, so choices map to the indexes "0" (Pass) and "1" (Fail).
const char* kPrompt = R"(<diagPrompt test="LEDTest" device="eth3">Did the LED blink?)"
                      R"(<option caption="Pass"/><option caption="Fail"/></diagPrompt>)";

// Stands in for the input: the reader is closed on destruction, and CloseWriter gives end of input
// early.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  ~Pipe() {
    ::close(fds_[0]);
    // The writer is set to -1 after CloseWriter, so it is not closed twice.
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  int in() const { return fds_[0]; }
  void Write(const std::string& text) {
    ASSERT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseWriter() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(CliPromptAnswerer, ScriptedAnswersInOrderThenTheEmptyAnswer) {
  // Scripted answers are matched like typed ones: "2" gives "1" and "pass" gives "0" by caption.
  // Without input, an empty answer follows once the script runs out, and also for an unparseable
  // prompt.
  PromptAnswerer answerer({"2", "pass", "7"}, false);
  EXPECT_EQ(answerer.Answer(kPrompt), "1");
  EXPECT_EQ(answerer.Answer(kPrompt), "0");
  // An answer that is no option reaches the component unchanged.
  EXPECT_EQ(answerer.Answer(kPrompt), "7");
  EXPECT_EQ(answerer.RemainingScripted(), 0u);
  EXPECT_EQ(answerer.Answer(kPrompt), "");
  EXPECT_EQ(answerer.Answer("<diagPrompt"), "");
}

TEST(CliPromptAnswerer, AsksTheInputOnceTheScriptIsUsedUp) {
  Pipe input;
  input.Write("x\n2");
  // The script is used first ("1" gives "0"), then the input: "x" is refused and read past, and
  // "2" gives "1". After the writer closes, end of input yields "".
  PromptAnswerer answerer({"1"}, true, input.in());
  EXPECT_EQ(answerer.Answer(kPrompt), "0");
  // One key per choice: an unknown key is refused, blanks are skipped.
  EXPECT_EQ(answerer.Answer(kPrompt), "1");
  input.CloseWriter();
  EXPECT_EQ(answerer.Answer(kPrompt), "");
}

// Twelve options are beyond one key, so whole lines are read. "13" matches nothing and is skipped,
// and "option 11" matches by caption, giving index "11". -1 means no wake descriptor.
TEST(CliTerminalPrompt, LinesForPromptsThatOneKeyCannotAnswer) {
  PromptRequest prompt;
  for (int i = 0; i < 12; ++i) prompt.options.push_back({"option " + std::to_string(i), ""});
  Pipe input;
  input.Write("13\noption 11\n");
  EXPECT_EQ(AskOnTerminal(prompt, input.in(), -1), "11");

  PromptRequest free;
  // Without options the line is taken as free text, with its CR LF removed.
  input.Write("some text\r\n");
  EXPECT_EQ(AskOnTerminal(free, input.in(), -1), "some text");
}

TEST(CliTerminalPrompt, GivesUpWhenTheRunIsCanceled) {
  const auto prompt = ParsePrompt(kPrompt);
  ASSERT_TRUE(prompt);
  Pipe input;
  Pipe wake;
  // A byte already waiting on the wake descriptor makes AskOnTerminal give up with nullopt,
  // without reading any input.
  wake.Write("!");
  EXPECT_EQ(AskOnTerminal(*prompt, input.in(), wake.in()), std::nullopt);
}

TEST(CliAnswerFile, OneAnswerPerLine) {
  lanprobe::testing::ScopedTempDir dir;
  // Lines are appended after the answers already held. CR LF is trimmed and the empty line stays
  // an empty answer; a missing file fails with an error naming it.
  dir.Write("answers", "1\r\n\nFail\n");
  std::vector<std::string> answers = {"first"};
  std::string error;
  ASSERT_TRUE(ReadAnswerFile(dir.File("answers"), answers, error));
  EXPECT_EQ(answers, (std::vector<std::string>{"first", "1", "", "Fail"}));
  EXPECT_FALSE(ReadAnswerFile(dir.File("missing"), answers, error));
  EXPECT_NE(error.find("missing"), std::string::npos);
}

}  // namespace
}  // namespace lanprobe::cli
