// Reading a diagPrompt, showing it, and turning a choice into the answer value.
#include "prompt_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lanprobe::cli {
namespace {

using ::testing::HasSubstr;

const char* kLedPrompt =
    R"(<diagPrompt test="LEDTest" device="eth3" type="button" width="500" height="200" )"
    R"(loop="0" recordNum="0" titleCaption="Super LED Test">Which LED blinks?)"
    R"(<option caption="Keyboard" hotkey="k" image="kbDevice.BMP"/>)"
    R"(<option caption="Hard Drive" hotkey="h" image="HDSCSI.BMP"/>)"
    R"(<option caption="CDROM Drive" hotkey="c" image="cdrom.BMP"/></diagPrompt>)";

const char* kButtonPrompt =
    R"(<diagPrompt test="LEDTest" device="eth3" type="button" width="500" height="200" )"
    R"(loop="0" recordNum="0" titleCaption="  ">Press START &amp; watch the LEDs (try #2))"
    R"(<option caption="START"/><option caption="Fail"/></diagPrompt>)";

// The title is the element's text before the options. Hotkeys are shown in brackets after the
// caption, and the hint mentions keys only when options have them.
TEST(CliPromptRequest, ReadsTitleOptionsAndHotkeys) {
  const auto prompt = ParsePrompt(kLedPrompt);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->test, "LEDTest");
  EXPECT_EQ(prompt->device, "eth3");
  EXPECT_EQ(prompt->title, "Which LED blinks?");
  EXPECT_EQ(prompt->titleCaption, "Super LED Test");
  ASSERT_EQ(prompt->options.size(), 3u);
  EXPECT_EQ(prompt->options[1].caption, "Hard Drive");
  EXPECT_EQ(prompt->options[1].hotkey, "h");

  const std::string shown = RenderPrompt(*prompt);
  EXPECT_THAT(shown, HasSubstr("LEDTest on eth3 (Super LED Test)"));
  EXPECT_THAT(shown, HasSubstr("    2) Hard Drive  [h]\n"));
  EXPECT_EQ(ChoiceHint(*prompt), "Choose 1-3 or a key in brackets: ");
}

TEST(CliPromptRequest, BlankTitleCaptionAndEntitiesInTheTitle) {
  const auto prompt = ParsePrompt(kButtonPrompt);
  ASSERT_TRUE(prompt);
  // A titleCaption of only blanks reads as empty.
  EXPECT_EQ(prompt->titleCaption, "");
  EXPECT_EQ(prompt->title, "Press START & watch the LEDs (try #2)");
  EXPECT_THAT(RenderPrompt(*prompt), HasSubstr("    1) START\n"));
  EXPECT_EQ(ChoiceHint(*prompt), "Choose 1-2: ");
}

TEST(CliPromptRequest, OtherMessagesAreNoPrompts) {
  EXPECT_FALSE(ParsePrompt("<diagUpdate test=\"x\"/>"));
  EXPECT_FALSE(ParsePrompt("<diagPrompt"));
  EXPECT_FALSE(ParsePrompt(""));
}

// A choice is a trimmed 1-based number, a hotkey or a caption, with case ignored, and the answer
// is the 0-based index as text. "0" and "4" fall outside 1-3, and "1x" is no number. "k" is
// refused on the button prompt, whose options have no hotkeys.
TEST(CliPromptRequest, ChoicesBecomeZeroBasedIndexes) {
  const auto led = ParsePrompt(kLedPrompt);
  const auto buttons = ParsePrompt(kButtonPrompt);
  ASSERT_TRUE(led && buttons);
  struct Case {
    const PromptRequest& prompt;
    const char* choice;
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {*led, "1", "0"},
      {*led, "3", "2"},
      {*led, " 2 ", "1"},
      {*led, "h", "1"},
      {*led, "C", "2"},
      {*led, "hard drive", "1"},
      {*led, "0", std::nullopt},
      {*led, "4", std::nullopt},
      {*led, "", std::nullopt},
      {*led, "x", std::nullopt},
      {*led, "1x", std::nullopt},
      {*buttons, "fail", "1"},
      {*buttons, "k", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchAnswer(c.prompt, c.choice), c.answer) << c.choice;

  PromptRequest free;
  // With no options the choice is returned verbatim, spaces included.
  EXPECT_EQ(MatchAnswer(free, " free text "), " free text ");
}

// These captions are numbers, so options are labelled a, b, c and so on, and a number picks the
// option with that caption. "2" gives index "2", not the second option; "4" is neither a caption
// nor a label.
TEST(CliPromptRequest, NumberCaptionsAreChosenByThemselvesAndLabelledWithLetters) {
  // The LED test's question: "2" means two blinks, not the second option ("1").
  PromptRequest blinks;
  blinks.test = "LEDTest";
  for (const char* caption : {"Fail", "1", "2", "3", "Do not know"}) {
    blinks.options.push_back({caption, ""});
  }
  EXPECT_TRUE(LettersChoose(blinks));
  EXPECT_THAT(RenderPrompt(blinks), HasSubstr("    a) Fail\n    b) 1\n    c) 2\n"));
  EXPECT_EQ(ChoiceHint(blinks), "Choose a-e: ");
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"2", "2"}, {"3", "3"},           {"a", "0"},          {"B", "1"},
      {"e", "4"}, {"do not know", "4"}, {"f", std::nullopt}, {"4", std::nullopt},
  };
  for (const auto& [choice, answer] : cases)
    EXPECT_EQ(MatchAnswer(blinks, choice), answer) << choice;

  PromptRequest buttons;
  buttons.options = {{"START", ""}, {"Cancel", ""}};
  EXPECT_FALSE(LettersChoose(buttons));
  EXPECT_EQ(ChoiceHint(buttons), "Choose 1-2: ");
}

// One key suffices for up to nine numbered options. A tenth needs two digits unless every option
// has its own hotkey, and an empty prompt takes no single key.
TEST(CliPromptRequest, OneKeyWhereOneKeyCanChoose) {
  PromptRequest prompt;
  EXPECT_FALSE(AcceptsSingleKey(prompt));
  prompt.options.assign(9, PromptOption{"x", ""});
  EXPECT_TRUE(AcceptsSingleKey(prompt));
  prompt.options.push_back({"tenth", ""});
  EXPECT_FALSE(AcceptsSingleKey(prompt));
  for (size_t i = 0; i < prompt.options.size(); ++i) {
    prompt.options[i].hotkey = std::string(1, static_cast<char>('a' + i));
  }
  EXPECT_TRUE(AcceptsSingleKey(prompt));
}

}  // namespace
}  // namespace lanprobe::cli
