// The command protocol as a host sees it: replies, "Error" events and the failure marker.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "abi/component_fixture.h"

namespace lanprobe::testing {
namespace {

// Every test in this fixture holds a ScopedEnv built from QXDIAGS_CD and "1". Each test that wants
// failure markers calls EnterFactoryMode before Start().
class DispatcherAbiTest : public ComponentFixture {
 protected:
  // Factory mode on the diagnostics CD, where failed commands leave the marker file.
  void EnterFactoryMode() {
    // Each test writes this file before Start(), so it is in place before the component is
    // started.
    workDir_.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
  }
  // The path is relative, so the check looks in the process's current directory. The marker is
  // named after the component, lanprobe.so, with ".failure.version" added.
  bool MarkerWritten() const { return std::filesystem::exists("lanprobe.so.failure.version"); }

  ScopedEnv cd_{"QXDIAGS_CD", "1"};
};

// Command names match whatever their letter case, and unknown attributes such as extra='1' leave
// the reply unchanged.
TEST_F(DispatcherAbiTest, CommandNamesIgnoreCase) {
  Start();
  EXPECT_EQ(library().Execute("<GETDIAGVERSION/>"),
            "<diagVersion>8.7.3.4153A (x86_64)</diagVersion>");
  EXPECT_EQ(library().Execute("<getdiagversion device='x' extra='1'/>"),
            "<diagVersion>8.7.3.4153A (x86_64)</diagVersion>");
  // rfind(prefix, 0) can only match at position 0, so comparing its result with 0 is a starts-with
  // test.
  EXPECT_EQ(library().Execute("<CATALOG/>").rfind("<catResult", 0), 0u);
  EXPECT_EQ(
      log().MessagesOf("diagEvent").front(),
      "<diagEvent component=\"lanprobe.so\" caption=\"Building Catalog\" description=\"\"/>\n");
}

// A command the dispatcher does not know gives three results: an "Invalid Command" reply, exactly
// one "Error" event, and, in factory mode, the marker file.
TEST_F(DispatcherAbiTest, InvalidCommandAnswersAnErrorWithOneEventAndTheMarker) {
  EnterFactoryMode();
  Start();
  const std::string reply = library().Execute("<frobnicate component='lanprobe.so'/>");
  EXPECT_EQ(reply.rfind("<error caption=\"Invalid Command\" time=\"", 0), 0u) << reply;
  // The reply ends with the fixed code 000000 and the unknown tag name as its text. The event
  // description joins the same two as "code - ;name".
  EXPECT_NE(reply.find("errorCode=\"000000\">frobnicate</error>"), std::string::npos) << reply;
  const auto events = log().MessagesOf("diagEvent");
  // ASSERT stops the test here when no event arrived, so events[0] is never read from an empty
  // vector.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0],
            "<diagEvent component=\"lanprobe.so\" caption=\"Error\" "
            "description=\"000000 - ;frobnicate\"/>\n");
  EXPECT_TRUE(MarkerWritten());
}

// The library is only initialized here: no callback is registered and Start() is not called, yet
// the error still comes back as the reply.
TEST_F(DispatcherAbiTest, ErrorRepliesComeBackEvenWithoutACallback) {
  api().Initialize("<init/>");
  const std::string reply = library().Execute("<frobnicate/>");
  EXPECT_EQ(reply.rfind("<error caption=\"Invalid Command\"", 0), 0u) << reply;
}

TEST_F(DispatcherAbiTest, UnknownDevicesInRunTestAndRunDiagnosis) {
  EnterFactoryMode();
  Start();
  for (const char* command : {"<runTest device='eth9' test='linkTest' component='lanprobe.so'/>",
                              "<runDiagnosis device='eth9' component='lanprobe.so'/>"}) {
    const std::string reply = library().Execute(command);
    // Each of the two commands gives its own error and its own event, which is why exactly two
    // events are expected after the loop.
    EXPECT_EQ(reply.rfind("<error caption=\"Device not found\"", 0), 0u) << reply;
    EXPECT_NE(reply.find(">eth9</error>"), std::string::npos) << reply;
  }
  EXPECT_EQ(log().MessagesOf("diagEvent").size(), 2u);
  EXPECT_TRUE(MarkerWritten());
}

// cancelTest is handled differently: the error sits inside a testResult that echoes device, test
// and component. Even in factory mode it raises no event and writes no marker.
TEST_F(DispatcherAbiTest, CancelForAnUnknownDeviceIsAnsweredWithoutEvent) {
  EnterFactoryMode();
  Start();
  const std::string reply =
      library().Execute("<cancelTest device='eth9' test='pingTest' component='lanprobe.so'/>");
  EXPECT_EQ(reply.rfind("<testResult device=\"eth9\" test=\"pingTest\" component=\"lanprobe.so\">\n"
                        "  <error caption=\"Device not found\" time=\"",
                        0),
            0u)
      << reply;
  EXPECT_NE(reply.find(">eth9</error>\n</testResult>\n"), std::string::npos) << reply;
  EXPECT_TRUE(log().MessagesOf("diagEvent").empty());
  EXPECT_FALSE(MarkerWritten());
}

TEST_F(DispatcherAbiTest, RunBracketsWithoutADiagRunAnswerNothing) {
  Start();
  // Each of these four commands answers with an empty string.
  EXPECT_EQ(library().Execute("<diagRunBegin/>"), "");
  EXPECT_EQ(library().Execute("<diagRunEnd><other/></diagRunEnd>"), "");
  EXPECT_EQ(library().Execute("<diagRunBegin><diagRun id='1'/></diagRunBegin>"), "");
  EXPECT_EQ(library().Execute("<deviceAction device='none'/>"), "");
}

TEST_F(DispatcherAbiTest, MalformedRequestsAnswerAnInternalError) {
  Start();
  // The document is cut off inside an attribute, so parsing fails. The parser's message, starting
  // with its line number, ends up in an internal-error reply, and one event is logged.
  const std::string reply = library().Execute("<runTest device=");
  EXPECT_EQ(reply.rfind("<error caption=\"Lumora Diagnostics internal error\"", 0), 0u) << reply;
  EXPECT_NE(reply.find("XML Parsing Error (line 1"), std::string::npos) << reply;
  EXPECT_EQ(log().MessagesOf("diagEvent").size(), 1u);
}

}  // namespace
}  // namespace lanprobe::testing
