// Tests of operator prompts: the diagPrompt message, its event, and the answers.
#include "framework/prompt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/mda_error.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "framework/check.h"
#include "framework/host_link.h"
#include "support/fake_host_link.h"
#include "support/scoped_temp_dir.h"
#include "support/scripted_check.h"

namespace lanprobe {
namespace {

using testing::FakeHostLink;
using testing::PlainDevice;
using testing::ScriptedTest;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Keeps the attributes in document order, so comparing with an Attributes list checks the order as
// well as the values.
Attributes AttributesOf(const XmlObject& element) {
  Attributes attributes;
  for (const XmlAttribute& attribute : element.Attributes()) {
    attributes.emplace_back(attribute.name, attribute.value);
  }
  return attributes;
}

// A run body that passes at once, for tests that only call the prompt methods directly.
bool Pass(ScriptedTest&, XmlObject&) {
  return true;
}

// The prompt's text as read back: the writer indents the first option after it.
std::string TitleOf(const XmlObject& prompt) {
  // Per the raw message checked below, the text is followed by two blanks before the first option,
  // so trailing blanks are trimmed here.
  std::string title = prompt.value;
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return title;
}

class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host().Reset();
    SetHostLink(&host());
    device_.setCaption("Network Controller 1");
    test_.setCaption("LED Test");
    test_.flags().interactive = true;
  }
  void TearDown() override {
    SetHostLink(nullptr);
    host().Reset();
    ResetTranslator();
  }
  // A single link shared by all tests; SetUp and TearDown reset it so messages and queued replies
  // do not carry over. Its name, nic, is sent as the component of each event.
  static FakeHostLink& host() {
    static FakeHostLink link("nic");
    return link;
  }

  XmlObject RunTest(lanprobe::Test& test, const std::string& attributes) {
    // The result of run is text, parsed back so attributes such as currentState can be read.
    XmlObject request("<runTest device='eth0' test='" + test.name() + "' " + attributes + "/>");
    return XmlObject(test.run(request));
  }
  static XmlObject OnlyPrompt() {
    const auto prompts = host().Parsed("diagPrompt");
    // Exactly one prompt is expected. An empty object is returned when none came, so the caller's
    // checks fail instead of reading past the end.
    EXPECT_EQ(prompts.size(), 1u);
    return prompts.empty() ? XmlObject() : prompts.front();
  }

  PlainDevice device_{"eth0"};
  ScriptedTest test_{"ledTest", &device_, Pass};
};

TEST_F(PromptTest, ButtonPromptSendsTheEventThenOnePromptPerButtonShown) {
  // The queued reply is what the prompt receives, and value 0 selects the first shown button.
  host().QueueReply("<answer value='0'/>");
  EXPECT_EQ(test_.promptButtons("Press OK", "OK", "", "", ""), 0);

  const auto messages = host().Parsed();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].name, "diagEvent");
  // The event comes first. Its description is the device caption, " - ", the test caption, ";" and
  // the prompt text.
  EXPECT_EQ(AttributesOf(messages[0]),
            (Attributes{{"component", "nic"},
                        {"caption", "Test Prompts User"},
                        {"description", "Network Controller 1 - LED Test;Press OK"}}));
  const XmlObject& prompt = messages[1];
  EXPECT_EQ(prompt.name, "diagPrompt");
  // These width, height, loop and recordNum values are what a prompt outside a run carries.
  EXPECT_EQ(AttributesOf(prompt), (Attributes{{"test", "ledTest"},
                                              {"device", "eth0"},
                                              {"type", "button"},
                                              {"width", "500"},
                                              {"height", "200"},
                                              {"loop", "0"},
                                              {"recordNum", "0"}}));
  EXPECT_EQ(TitleOf(prompt), "Press OK");
  // Pins the exact bytes written, including the blanks after the text and the newline after each
  // option.
  EXPECT_EQ(host().Messages()[1],
            "<diagPrompt test=\"ledTest\" device=\"eth0\" type=\"button\" width=\"500\" "
            "height=\"200\" loop=\"0\" recordNum=\"0\">Press OK  <option caption=\"OK\"/>\n"
            "</diagPrompt>\n");
  ASSERT_EQ(prompt.Children().size(), 1u);
  EXPECT_EQ(AttributesOf(prompt.Children()[0]), (Attributes{{"caption", "OK"}}));

  host().Reset();
  // Empty captions are skipped, so four slots with one blank give three options in their given
  // order.
  test_.promptButtons("Choose", "Yes", "", "No", "Later");
  std::vector<std::string> captions;
  const XmlObject choices = OnlyPrompt();
  for (const XmlObject& option : choices.Children()) {
    captions.push_back(option.GetAttribute("caption"));
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"Yes", "No", "Later"}));
}

TEST_F(PromptTest, PromptInARunCarriesCountersTryAndWaitingState) {
  std::vector<std::string> statesWhileAsked;
  host().QueueReply("<answer value='1'/>");
  std::string answer;
  std::string stateAfter;
  // Throws on tries 1 and 2; retries='2' allows a third try, which is where the prompt is reached.
  ScriptedTest test("ledTest", &device_, [&](ScriptedTest& self, XmlObject&) {
    if (self.currentTry() < 3) throw MdaError("Not yet", "", "");
    self.flags().interactive = true;
    answer = self.prompt("Is the LED blinking?", {"Yes", "No"});
    stateAfter = self.currentState();
    return answer == "1";
  });
  // Runs as each message is sent, so it sees the state while the test waits for the answer.
  host().OnMessage([&](const std::string& message) {
    if (message.find("<diagPrompt") != std::string::npos)
      statesWhileAsked.push_back(test.currentState());
  });
  // The loop and recordNum given here are copied into the prompt.
  const XmlObject result = RunTest(test, "retries='2' loop='4' recordNum='17'");
  EXPECT_EQ(result.GetAttribute("currentState"), "passed");
  EXPECT_EQ(answer, "1");
  EXPECT_EQ(statesWhileAsked, std::vector<std::string>{"waitingForPrompt"});
  EXPECT_EQ(stateAfter, "running");

  const XmlObject prompt = OnlyPrompt();
  // A try after the first gets its number appended to the prompt text, and the event description
  // carries the same suffix.
  EXPECT_EQ(TitleOf(prompt), "Is the LED blinking? (try #3)");
  EXPECT_EQ(prompt.GetAttribute("loop"), "4");
  EXPECT_EQ(prompt.GetAttribute("recordNum"), "17");
  const auto events = host().Parsed("diagEvent");
  ASSERT_EQ(events.size(), 1u);
  // This test has no caption set, and its name stands in the description where the caption would
  // be.
  EXPECT_EQ(events[0].GetAttribute("description"),
            "Network Controller 1 - ledTest;Is the LED blinking? (try #3)");
}

TEST_F(PromptTest, TextsGoThroughTheTranslator) {
  testing::ScopedTempDir dir(true);
  // A small French catalog for module unit; each key is an English text that the prompt code looks
  // up.
  dir.Write("unit.fr.xml",
            R"(<t><e key="try" value="essai"/><e key="Test Prompts User" value="Question"/>)"
            R"(<e key="Press" value="Appuyez"/><e key="Yes" value="Oui"/>)"
            R"(<e key="Super LED Test" value="Super test DEL"/></t>)");
  InitializeTranslator("fr", false);
  LoadModuleCatalogs("unit");

  // The first try throws, so the prompt comes on try 2 and the try suffix is translated as well.
  ScriptedTest test("ledTest", &device_, [](ScriptedTest& self, XmlObject&) {
    self.flags().interactive = true;
    if (self.currentTry() < 2) throw MdaError("Not yet", "", "");
    self.promptButtons("Press", "Yes");
    return true;
  });
  // superLedTest='1' adds the titleCaption, which also goes through the catalog.
  RunTest(test, "superLedTest='1'");
  const XmlObject prompt = OnlyPrompt();
  EXPECT_EQ(TitleOf(prompt), "Appuyez (essai #2)");
  EXPECT_EQ(prompt.GetAttribute("titleCaption"), "Super test DEL");
  EXPECT_EQ(prompt.Children()[0].GetAttribute("caption"), "Oui");
  // The event caption is translated as well.
  EXPECT_EQ(host().Parsed("diagEvent")[0].GetAttribute("caption"), "Question");
}

TEST_F(PromptTest, TestWithoutDeviceNamesNoDevice) {
  // With a null device, the prompt and the event carry fixed placeholders where the device name
  // and caption would be.
  ScriptedTest test("probeTest", nullptr, Pass);
  test.flags().interactive = true;
  test.promptOptions("Question", {"A", "B"});
  EXPECT_EQ(OnlyPrompt().GetAttribute("device"), "no device name");
  const auto events = host().Parsed("diagEvent");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].GetAttribute("description"), "no device caption - probeTest;Question");
}

TEST_F(PromptTest, TitleCaptionFollowsLedModeAndBlankTitle) {
  struct Case {
    bool led;
    bool blank;
    std::optional<std::string> titleCaption;
  };
  // LED mode alone gives titleCaption "Super LED Test". A blank title gives two blanks whether LED
  // mode is on or off, and with neither set there is no titleCaption at all.
  const std::vector<Case> cases{
      {false, false, std::nullopt},
      {true, false, "Super LED Test"},
      {false, true, "  "},
      {true, true, "  "},
  };
  for (const Case& c : cases) {
    host().Reset();
    ScriptedTest test("ledTest", &device_, [](ScriptedTest& self, XmlObject&) {
      self.promptOptions("Which device blinks?", {"Keyboard", "Disk", "CD", "Floppy", "Tape"});
      return true;
    });
    test.flags().interactive = true;
    test.setBlankTitle(c.blank);
    RunTest(test, c.led ? "superLedTest='1'" : "superLedTest='0'");
    SCOPED_TRACE(std::to_string(c.led) + std::to_string(c.blank));

    const XmlObject prompt = OnlyPrompt();
    const XmlAttribute* title = prompt.FindAttribute("titleCaption");
    ASSERT_EQ(title != nullptr, c.titleCaption.has_value());
    if (title != nullptr) {
      // When present, titleCaption is the last attribute of the prompt.
      EXPECT_EQ(prompt.Attributes().back().name, "titleCaption");
      EXPECT_EQ(title->value, *c.titleCaption);
    }
    ASSERT_EQ(prompt.Children().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
      const XmlObject& option = prompt.Children()[i];
      if (c.led) {
        // In LED mode each option carries caption, hotkey and image, taken from kDeviceImages by
        // position.
        EXPECT_EQ(AttributesOf(option).size(), 3u);
        EXPECT_EQ(option.GetAttribute("hotkey"), kDeviceImages[i].hotkey);
        EXPECT_EQ(option.GetAttribute("image"), kDeviceImages[i].image);
      } else {
        EXPECT_EQ(AttributesOf(option).size(), 1u);
      }
    }
    if (c.led) {
      EXPECT_EQ(prompt.Children()[0].GetAttribute("hotkey"), "k");
      EXPECT_EQ(prompt.Children()[4].GetAttribute("image"), "TAPE.BMP");
    }
  }
}

TEST_F(PromptTest, OptionsPastTheImageTableGoOutWithoutPicture) {
  std::vector<std::string> options;
  for (int i = 0; i < 13; ++i) options.push_back("Option " + std::to_string(i));
  ScriptedTest test("ledTest", &device_, [&](ScriptedTest& self, XmlObject&) {
    self.promptOptions("Which?", options);
    return true;
  });
  test.flags().interactive = true;
  RunTest(test, "superLedTest='1'");
  const XmlObject prompt = OnlyPrompt();
  ASSERT_EQ(prompt.Children().size(), 13u);
  // The option at index 11 still has a hotkey, while index 12 has neither hotkey nor image, so
  // options past the table carry their caption only.
  EXPECT_EQ(prompt.Children()[11].GetAttribute("hotkey"), "m");
  EXPECT_EQ(prompt.Children()[12].FindAttribute("hotkey"), nullptr);
  EXPECT_EQ(prompt.Children()[12].FindAttribute("image"), nullptr);
}

TEST_F(PromptTest, NonInteractiveTestIsRefusedAndNothingIsSent) {
  // A direct call outside a run. The refusal comes before any message is sent, not even the event.
  test_.flags().interactive = false;
  try {
    test_.promptButtons("Press OK", "OK");
    ADD_FAILURE() << "no error raised";
  } catch (const MdaError& error) {
    EXPECT_EQ(error.Caption(), "Invalid Prompt: test is not interactive");
    EXPECT_EQ(error.Detail(), "");
  }
  EXPECT_TRUE(host().Messages().empty());

  ScriptedTest test("ledTest", &device_, [](ScriptedTest& self, XmlObject&) {
    self.promptButtons("Press OK", "OK");
    return true;
  });
  // retries='0' gives a single try. This test was never made interactive, so its prompt raises the
  // same error and the run fails.
  const XmlObject result = RunTest(test, "retries='0'");
  EXPECT_EQ(result.GetAttribute("currentState"), "failed");
  EXPECT_EQ(result.FindChildren("error").front()->GetAttribute("caption"),
            "Invalid Prompt: test is not interactive");
  EXPECT_TRUE(host().Parsed("diagPrompt").empty());
  EXPECT_TRUE(host().Parsed("diagEvent").empty());
}

TEST_F(PromptTest, AnswerIsTheReplysValue) {
  struct Case {
    std::optional<std::string> reply;
    std::string text;
    int index;
  };
  const std::vector<Case> cases{
      {"<answer value='2'/>", "2", 2},
      {"<reply value='b'/>", "b", 0},
      {"<answer/>", "", 0},
      {std::nullopt, "", 0},
      {"<answer value='12abc'/>", "12abc", 12},
      {"<answer value='-1'/>", "-1", -1},
      {"<answer value='99999999999'/>", "99999999999", 2147483647},
  };
  for (const Case& c : cases) {
    // Queued twice because prompt and promptOptions each consume one reply.
    host().QueueReply(c.reply);
    host().QueueReply(c.reply);
    // prompt returns the value attribute as text, whatever the element is called. A missing
    // attribute or no reply gives an empty string.
    EXPECT_EQ(test_.prompt("Pick", {"A", "B", "C"}), c.text);
    // promptOptions reads the leading digits as a number and keeps a minus sign. It gives 0 when
    // there are no digits and stops at 2147483647 for values too large for an int.
    EXPECT_EQ(test_.promptOptions("Pick", {"A", "B", "C"}), c.index) << c.text;
    // After each answer the state goes back to running.
    EXPECT_EQ(test_.currentState(), "running");
  }
}

TEST_F(PromptTest, MalformedReplyFailsTheRun) {
  host().QueueReply("<answer value='2'");
  // An unterminated element makes the reply fail to parse. The error escapes prompt and leaves the
  // state at waitingForPrompt.
  EXPECT_THROW(test_.prompt("Pick", {"A"}), ParseError);
  EXPECT_EQ(test_.currentState(), "waitingForPrompt");

  host().QueueReply("<answer value='2'");
  ScriptedTest test("ledTest", &device_, [](ScriptedTest& self, XmlObject&) {
    self.flags().interactive = true;
    return self.promptOptions("Pick", {"A"}) == 0;
  });
  // Inside a run the parse error does not escape; the run fails with the generic internal-error
  // caption.
  const XmlObject result = RunTest(test, "retries='0'");
  EXPECT_EQ(result.GetAttribute("currentState"), "failed");
  EXPECT_EQ(result.FindChildren("error").front()->GetAttribute("caption"),
            "Lumora Diagnostics internal error");
}

TEST_F(PromptTest, WithoutAComponentTheAnswerIsEmpty) {
  // With no link set, prompts return an empty answer and button index 0 without sending anything.
  SetHostLink(nullptr);
  EXPECT_EQ(test_.prompt("Pick", {"A", "B"}), "");
  EXPECT_EQ(test_.promptButtons("Pick", "A", "B"), 0);
  EXPECT_TRUE(host().Messages().empty());
}

}  // namespace
}  // namespace lanprobe
