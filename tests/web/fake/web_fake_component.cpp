// A stand-in component for the web console's tests, installed as liblanprobe.so beside a
// copy of lanprobe: two adapters whose tests pass, fail, prompt (in LED-identification mode
// with pictures; one with START and Cancel), wait for a cancel, and answer "blocked" while
// their adapter is in use, as the component does.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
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

// Guards both sets below. RunTest, IsCanceled and the cancelTest branch of Execute all take it
// before touching them.
std::mutex lock;
std::set<std::string> busy;      // adapters with a test running
std::set<std::string> canceled;  // adapters whose running test was asked to stop

// Returns the opening tag without its closing "/>" or ">". Updates append "/>"; Result appends
// testTime and a body. Example: Status("diagUpdate","eth0","passTest",50,"running","Halfway
// there")+"/>".
std::string Status(const std::string& name, const std::string& device, const std::string& test,
                   int percent, const std::string& state, const std::string& caption) {
  return "<" + name + " device=\"" + device + "\" test=\"" + test + "\" percentComplete=\"" +
         std::to_string(percent) + "\" currentState=\"" + state +
         "\" loop=\"0\" recordNum=\"0\" OperationCaption=\"" + caption + "\"";
}

// A blocked result reports 0 percent, any other state 100. The optional error element follows the
// output inside testResult.
std::string Result(const std::string& device, const std::string& test, const std::string& state,
                   const std::string& output, const std::string& error = {}) {
  return Status("testResult", device, test, state == "blocked" ? 0 : 100, state, "") +
         " testTime=\" 0:00:01\"><output>" + output + "</output>" + error + "</testResult>\n";
}

bool IsCanceled(const std::string& device) {
  std::lock_guard guard(lock);
  return canceled.count(device) != 0;
}

// Tests: the same five tests are listed for each adapter and in the catalog. Only passTest
// declares parameters, with their ranges and defaults.
std::string Tests() {
  return "<test name=\"passTest\" caption=\"Passes\"><parameter name=\"retries\" type=\"int\" "
         "min=\"0\" max=\"5\" defaultValue=\"1\"/><parameter name=\"count\" type=\"int\" "
         "defaultValue=\"1\" min=\"1\" max=\"10\"/><parameter name=\"note\" type=\"string\" "
         "defaultValue=\"\"/></test><test name=\"failTest\" caption=\"Fails\"/>"
         "<test name=\"promptTest\" caption=\"Asks\"/><test name=\"waitTest\" caption=\"Waits\"/>"
         "<test name=\"startTest\" caption=\"Starts when told\"/>";
}

// Device: each adapter reports its MAC and Bus, with Dev and Func fixed at 0.
std::string Device(const std::string& name, const std::string& mac, const std::string& bus) {
  return "<device name=\"" + name + "\" caption=\"Fake Controller\" class=\"network\">" +
         "<property name=\"MAC_ADDR\" value=\"" + mac + "\"/><property name=\"Bus\" value=\"" +
         bus + "\"/><property name=\"Dev\" value=\"0\"/><property name=\"Func\" value=\"0\"/>" +
         Tests() + "</device>";
}

// The prompt of promptTest; in LED-identification mode its options carry hotkeys and the
// pictures of the component's device image table, as the component sends them.
std::string PromptMessage(const std::string& device, bool ledIdentify) {
  std::string message = "<diagPrompt test=\"promptTest\" device=\"" + device +
                        "\" type=\"button\" width=\"500\" height=\"200\" loop=\"0\" "
                        "recordNum=\"0\"";
  // In plain mode the options carry captions only. In LED-identification mode the prompt adds a
  // titleCaption and gives each option a hotkey and an image.
  if (!ledIdentify) {
    return message +
           ">Is the LED on?<option caption=\"Pass\"/><option caption=\"Fail\"/>"
           "</diagPrompt>";
  }
  return message +
         " titleCaption=\"Super LED Test\">Is the LED on?"
         "<option caption=\"Pass\" hotkey=\"k\" image=\"kbDevice.BMP\"/>"
         "<option caption=\"Fail\" hotkey=\"h\" image=\"HDSCSI.BMP\"/></diagPrompt>";
}

// Sends progress updates through Send while it runs and returns the final reply. `echo` holds the
// request's other attributes as "name=value;" pairs.
std::string Work(const std::string& device, const std::string& test, const std::string& echo) {
  if (test == "passTest") {
    Send(Status("diagUpdate", device, test, 50, "running", "Halfway there") + "/>");
    // The output is the echo itself, so a caller can check which parameters arrived, e.g.
    // "count=3;note=hi;".
    return Result(device, test, "passed", echo);
  }
  if (test == "failTest") {
    return Result(device, test, "failed", "",
                  "<error caption=\"Broken part\" errorCode=\"123456\">Ran on CPU 0"
                  "<repairAction>Replace it</repairAction></error>");
  }
  if (test == "promptTest") {
    Send(Status("diagUpdate", device, test, 10, "waitingForPrompt", "") + "/>");
    const std::string reply =
        Send(PromptMessage(device, echo.find("superLedTest=1;") != std::string::npos));
    std::string value;
    try {
      // A reply that does not parse leaves `value` empty, which then counts as a failed answer.
      value = XmlObject(reply).GetAttribute("value");
    } catch (const std::exception&) {
    }
    // A cancel that arrived while the prompt was open wins over the answer.
    if (IsCanceled(device)) return Result(device, test, "canceled", "answer=" + value);
    return Result(device, test, value == "0" ? "passed" : "failed", "answer=" + value,
                  value == "0" ? "" : "<error caption=\"Operator saw a fault\"/>");
  }
  if (test == "startTest") {
    // The component's LED test asks this way: START, or Cancel to give up.
    const std::string reply =
        Send("<diagPrompt test=\"startTest\" device=\"" + device +
             "\" type=\"button\" width=\"500\" height=\"200\" loop=\"0\" recordNum=\"0\">"
             "Watch the LEDs, then start<option caption=\"START\"/><option caption=\"Cancel\"/>"
             "</diagPrompt>");
    std::string value;
    try {
      value = XmlObject(reply).GetAttribute("value");
    } catch (const std::exception&) {
    }
    // "0" is START. Any other value, an empty one included, is treated as Cancel.
    if (value == "0") return Result(device, test, "passed", "started");
    return Result(device, test, "failed", "", "<error caption=\"Canceled by the operator\"/>");
  }
  if (test == "waitTest") {
    Send(Status("diagUpdate", device, test, 5, "running", "Waiting") + "/>");
    // Polls every 50 ms for at most 300 rounds, about 15 seconds, and stops early once a cancel is
    // marked.
    for (int i = 0; i < 300 && !IsCanceled(device); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (IsCanceled(device)) return Result(device, test, "canceled", "");
    return Result(device, test, "failed", "", "<error caption=\"Waited in vain\"/>");
  }
  return "<error caption=\"Test not found\" errorCode=\"000000\">" + test + "</error>\n";
}

std::string RunTest(const XmlObject& request) {
  const std::string device = request.GetAttribute("device");
  const std::string test = request.GetAttribute("test");
  // Only eth0 and eth1 exist; any other device is refused.
  if (device != "eth0" && device != "eth1") {
    return "<error caption=\"Device not found\" errorCode=\"000000\">" + device + "</error>\n";
  }
  {
    std::lock_guard guard(lock);
    // If the insert fails, another run holds the adapter. That run keeps its busy entry, since
    // this path returns before the erase further down.
    if (!busy.insert(device).second) {
      Send(Status("diagUpdate", device, test, 0, "blocked", "") + "/>");
      return Result(device, test, "blocked", "");
    }
    // Clears a cancel left over from earlier, so it cannot end this new run.
    canceled.erase(device);
  }
  std::string echo;
  for (const auto& attribute : request.Attributes()) {
    if (attribute.name != "device" && attribute.name != "test") {
      echo += attribute.name + "=" + attribute.value + ";";
    }
  }
  Send(Status("diagUpdate", device, test, 0, "running", "") + "/>");
  // Work runs outside the lock, so cancelTest can mark the device while the test waits or prompts.
  std::string reply = Work(device, test, echo);
  std::lock_guard guard(lock);
  // The adapter stays busy until Work returns, so a second run of it is blocked until then.
  busy.erase(device);
  return reply;
}

std::string Execute(const std::string& text) {
  const XmlObject request(text);
  // NameIs is compared with 0 to detect a match.
  if (request.NameIs("id") == 0) {
    return "<idResult>" + Device("eth0", "00-11-22-33-44-55", "2") +
           Device("eth1", "00-11-22-33-44-66", "3") + "</idResult>\n";
  }
  if (request.NameIs("catalog") == 0) {
    return "<catResult><device name=\"NIC\" caption=\"Network adapter\">" + Tests() +
           "</device></catResult>\n";
  }
  if (request.NameIs("runTest") == 0) return RunTest(request);
  if (request.NameIs("cancelTest") == 0) {
    std::lock_guard guard(lock);
    // The device is marked even when no test is running. RunTest clears the mark when the next run
    // starts.
    canceled.insert(request.GetAttribute("device"));
    return "<diagOutput loop=\"0\" recordNum=\"0\" type=\"cancelTest\" status=\"Success\"/>";
  }
  if (request.NameIs("getDiagVersion") == 0) return "<diagVersion>fake</diagVersion>";
  // An unknown command is answered with an error holding the request's name.
  return "<error caption=\"Invalid Command\" errorCode=\"000000\">" + request.name + "</error>";
}

}  // namespace

std::string lanprobe::stand_in::StandInExecute(const std::string& xml) {
  return Execute(xml);
}
