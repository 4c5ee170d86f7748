/*
 * Checks the process-wide MessageLog that records each message passed to its static Callback and
 * answers only diagPrompt messages. A prompt handler is asked first, then the queued answers in
 * order, and after that the reply is an empty value, which is counted. Other messages get a null
 * reply, and any reply belongs to the caller to free.
 */
#include "host/message_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace lanprobe::host {
namespace {

// The log is a singleton, so it is cleared before and after each test.
class MessageLogTest : public ::testing::Test {
 protected:
  void SetUp() override { log().Clear(); }
  void TearDown() override { log().Clear(); }
  static MessageLog& log() { return MessageLog::Instance(); }
  // Calls the callback as the component does and takes over its reply.
  static std::string Send(const char* message) {
    char* reply = MessageLog::Callback(message);
    std::string copy = reply != nullptr ? reply : "<null>";
    // The reply is released with std::free, so the callback must allocate it in a way free
    // accepts.
    std::free(reply);
    return copy;
  }
};

TEST_F(MessageLogTest, RecordsEveryMessageAndAnswersOnlyPrompts) {
  log().QueueAnswers({"1", "say \"hi\" & <go>"});
  EXPECT_EQ(Send("<diagEvent caption='x'/>"), "<null>");
  EXPECT_EQ(Send("<diagPrompt test='t'>Pick</diagPrompt>"), "<answer value=\"1\"/>");
  EXPECT_EQ(Send("<diagPrompt test='t'/>"),
            "<answer value=\"say &quot;hi&quot; &amp; &lt;go&gt;\"/>");
  EXPECT_EQ(Send("<diagPrompt/>"), "<answer value=\"\"/>");  // script used up
  EXPECT_EQ(log().PromptsAnsweredEmpty(), 1u);
  EXPECT_EQ(log().Messages().size(), 4u);
  EXPECT_EQ(log().MessagesOf("diagPrompt").size(), 3u);
  EXPECT_EQ(log().MessagesOf("diagEvent").size(), 1u);
}

TEST_F(MessageLogTest, AHandlerAnswersBeforeTheScript) {
  log().QueueAnswers({"scripted"});
  // A handler returning nullopt passes the prompt on to the queued answers.
  log().SetPromptHandler([](const std::string& prompt) -> std::optional<std::string> {
    if (prompt.find("ask") != std::string::npos) return "handled";
    return std::nullopt;
  });
  EXPECT_EQ(Send("<diagPrompt>ask</diagPrompt>"), "<answer value=\"handled\"/>");
  EXPECT_EQ(Send("<diagPrompt>other</diagPrompt>"), "<answer value=\"scripted\"/>");
}

TEST_F(MessageLogTest, RootNamesMatchWholeNames) {
  // HasRoot skips leading spaces and needs the whole element name, so "diagUpdates" and a cut-off
  // "<diag" do not match.
  EXPECT_TRUE(HasRoot("<diagUpdate device='x'/>", "diagUpdate"));
  EXPECT_TRUE(HasRoot("  <diagUpdate/>", "diagUpdate"));
  EXPECT_FALSE(HasRoot("<diagUpdates/>", "diagUpdate"));
  EXPECT_FALSE(HasRoot("<diag", "diagUpdate"));
  EXPECT_FALSE(HasRoot("", "diagUpdate"));
}

}  // namespace
}  // namespace lanprobe::host
