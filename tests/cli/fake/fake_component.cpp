// A stand-in component with scripted tests, installed as liblanprobe.so beside a copy of
// lanprobe, so that runs, prompts, cancels and exit statuses can be driven end to end.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/xml_object.h"
#include "lanprobe/lanprobe.h"
#include "support/stand_in_component.h"

namespace {

using lanprobe::XmlObject;
using lanprobe::stand_in::Escape;
using lanprobe::stand_in::Send;

// Cleared at the start of each runTest and set by a cancelTest request. The waitTest and
// heartbeatTest loops poll it between naps, and promptTest reads it once its answers are in.
std::atomic<bool> cancelRequested{false};

// Builds only the opening of a status element, with the tag left open. A diagUpdate closes it with
// "/>", and Result adds its own content and closing tag.
std::string Status(const std::string& name, const std::string& device, const std::string& test,
                   int percent, const std::string& state, const std::string& caption) {
  return "<" + name + " device=\"" + device + "\" test=\"" + test + "\" percentComplete=\"" +
         std::to_string(percent) + "\" currentState=\"" + state +
         "\" loop=\"0\" recordNum=\"0\" OperationCaption=\"" + caption + "\"";
}

// A result always reports 100 percent and an empty caption. The output is escaped, but the error
// is appended as raw markup, so callers pass a whole error element or nothing.
std::string Result(const std::string& device, const std::string& test, const std::string& state,
                   const std::string& output, const std::string& error = {}) {
  return Status("testResult", device, test, 100, state, "") + " testTime=\" 0:00:01\"><output>" +
         Escape(output) + "</output>" + error + "</testResult>\n";
}

std::string RunTest(const XmlObject& request) {
  const std::string device = request.GetAttribute("device");
  const std::string test = request.GetAttribute("test");
  // Only eth0 is known. Any other device is refused before any update is sent and before the
  // cancel flag is cleared.
  if (device != "eth0") {
    return "<error caption=\"Device not found\" errorCode=\"000000\">" + Escape(device) +
           "</error>\n";
  }
  // The output echoes the request's attributes, so that tests see what arrived.
  std::string echo;
  // Each attribute becomes one line, such as "device=eth0" followed by "test=passTest", in the
  // order Attributes() yields them.
  for (const auto& attribute : request.Attributes()) {
    echo += attribute.name + "=" + attribute.value + "\n";
  }
  // Cleared here so that a cancel left over from an earlier run does not end this one at once.
  cancelRequested = false;
  // This update is sent for every test name that passes the device check, including one that
  // proves unknown at the end.
  Send(Status("diagUpdate", device, test, 0, "running", "") + "/>");
  if (test == "passTest") {
    Send(Status("diagUpdate", device, test, 50, "running", "Halfway there") + "/>");
    return Result(device, test, "passed", echo);
  }
  if (test == "failTest") {
    return Result(device, test, "failed", echo,
                  "<error caption=\"Broken part\" time=\"now\" errorCode=\"123456\">eth0, Ran on "
                  "CPU 0<repairAction>Replace it</repairAction></error>");
  }
  // Two rounds, each with a waitingForPrompt update and then a prompt. The reply's value is the
  // chosen option's index, so only "0" (Pass) in both rounds passes.
  if (test == "promptTest") {
    int passes = 0;
    for (int round = 0; round < 2; ++round) {
      Send(Status("diagUpdate", device, test, 0, "waitingForPrompt", "") + "/>");
      const std::string reply = Send(
          "<diagPrompt test=\"promptTest\" device=\"eth0\" type=\"button\" width=\"500\" "
          "height=\"200\" loop=\"0\" recordNum=\"0\">Round " +
          std::to_string(round + 1) +
          ": did it work?<option caption=\"Pass\"/><option caption=\"Fail\"/></diagPrompt>");
      std::string value;
      // A reply that does not parse leaves the value empty; it is echoed as "answer=" and counts
      // as no pass.
      try {
        value = XmlObject(reply).GetAttribute("value");
      } catch (const std::exception&) {
      }
      echo += "answer=" + value + "\n";
      if (value == "0") ++passes;
    }
    // As the component's run, where a cancel that came during the try decides the result;
    // this try ends as soon as it has its answers.
    if (cancelRequested) return Result(device, test, "canceled", echo);
    return Result(device, test, passes == 2 ? "passed" : "failed", echo,
                  passes == 2 ? "" : "<error caption=\"Operator saw a fault\"/>");
  }
  if (test == "waitTest") {
    // At most 300 naps of 50 ms, about 15 seconds, ending early on cancel. Without a cancel the
    // run fails.
    for (int i = 0; i < 300 && !cancelRequested; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Result(device, test, cancelRequested ? "canceled" : "failed", echo,
                  cancelRequested ? "" : "<error caption=\"Waited in vain\"/>");
  }
  if (test == "stubbornTest") {  // ignores cancel requests
    // Sleeps 15 seconds without looking at cancelRequested, then passes.
    std::this_thread::sleep_for(std::chrono::seconds(15));
    return Result(device, test, "passed", echo);
  }
  // Reports the blocked state with empty output rather than the echo.
  if (test == "blockedTest") return Result(device, test, "blocked", "");
  if (test == "WOLTest") {
    // A first run as the component ends it once the power-off is requested: the state
    // word saved in the working directory, "failed" without an error of its own.
    std::ofstream("nicstate.ini") << "PowerDown";
    return Result(device, test, "failed", "",
                  "<error caption=\"Missing Error Description\" errorCode=\"000000\"/>");
  }
  if (test == "heartbeatTest") {  // waits for a partner that never answers, percent at 0
    Send(Status("diagUpdate", device, test, 0, "running", "Waiting for heartbeat") + "/>");
    // At most 50 naps of 50 ms, about 2.5 seconds. The result is failed whether or not a cancel
    // came.
    for (int i = 0; i < 50 && !cancelRequested; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Result(device, test, "failed", echo, "<error caption=\"Did not receive heartbeat\"/>");
  }
  return "<error caption=\"Test not found\" errorCode=\"000000\">" + Escape(test) + "</error>\n";
}

std::string Execute(const std::string& text) {
  // Unlike the prompt reply in RunTest, a failure to parse the request is not caught in this
  // function.
  const XmlObject request(text);
  // NameIs is compared with 0 for a match, in the manner of a comparison result.
  if (request.NameIs("id") == 0) {
    Send("<diagEvent component=\"fake\" caption=\"Device Discovery Started\" description=\"\"/>");
    // The catalog lists only five tests, but RunTest also runs stubbornTest, blockedTest and
    // heartbeatTest when they are asked for by name.
    return "<idResult><device name=\"eth0\" caption=\"Fake Controller\">"
           "<property name=\"MAC_ADDR\" value=\"00-11-22-33-44-55\"/>"
           "<test name=\"passTest\"><parameter name=\"retries\" type=\"int\" min=\"0\" "
           "max=\"5\" defaultValue=\"1\"/><parameter name=\"remoteIP\" type=\"string\" "
           "defaultValue=\"\"/><parameter name=\"note\" type=\"string\" defaultValue=\"\"/>"
           "<parameter name=\"count\" type=\"int\" defaultValue=\"1\" min=\"1\" max=\"10\"/>"
           "</test><test name=\"failTest\"/><test name=\"promptTest\"/>"
           "<test name=\"waitTest\"/><test name=\"WOLTest\"/></device></idResult>\n";
  }
  if (request.NameIs("runTest") == 0) return RunTest(request);
  if (request.NameIs("cancelTest") == 0) {
    // Only the flag is set; a running test notices it at its next poll. The reply reports success
    // whether or not a run is under way.
    cancelRequested = true;
    return "<diagOutput loop=\"0\" recordNum=\"0\" type=\"cancelTest\" status=\"Success\"/>";
  }
  if (request.NameIs("getDiagVersion") == 0) return "<diagVersion>fake</diagVersion>";
  // Any other root element is named back in the error, unescaped.
  return "<error caption=\"Invalid Command\" errorCode=\"000000\">" + request.name + "</error>";
}

}  // namespace

std::string lanprobe::stand_in::StandInExecute(const std::string& xml) {
  return Execute(xml);
}
