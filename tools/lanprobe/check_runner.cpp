// Runs one test through the component as a host does.
#include "check_runner.h"

#include <unistd.h>

#include "console.h"
#include "terminal.h"

namespace lanprobe::cli {

TestRunner::TestRunner(ComponentSession& session) : session_(session) {}

// If Execute throws, Run never reaches its own SetListener(nullptr). Clearing the listener here
// keeps the session from calling a listener that captured Run's destroyed display.
TestRunner::~TestRunner() {
  session_.SetListener(nullptr);
}

std::string TestRunner::Run(const RunRequest& request) {
  ProgressDisplay display(IsTerminal(STDERR_FILENO), TerminalColumns(STDERR_FILENO),
                          PartnerWaitSeconds(request));
  // The listener holds `display` by reference, so it must be cleared before Run returns, as it is
  // below.
  session_.SetListener([&display](const std::string& message) { display.Update(message); });
  {
    // These fields are written under the lock because CancelCurrent reads them from the interrupt
    // thread.
    std::lock_guard guard(lock_);
    device_ = request.device;
    test_ = request.test;
    running_ = true;
  }
  const std::string reply = session_.Execute(BuildRunTestRequest(request));
  {
    std::lock_guard guard(lock_);
    running_ = false;
  }
  session_.SetListener(nullptr);
  display.Finish();
  return reply;
}

// Copies the fields under the lock and sends the cancel outside it. A cancel that arrives after
// `running_` is cleared does nothing.
void TestRunner::CancelCurrent() {
  std::string device;
  std::string test;
  {
    std::lock_guard guard(lock_);
    if (!running_) return;
    device = device_;
    test = test_;
  }
  Console::Instance().Message("lanprobe: canceling " + test + " on " + device +
                              " (it stops at its next check; Ctrl-C again quits at once)");
  session_.Execute(BuildCancelTestRequest(device, test));
}

}  // namespace lanprobe::cli
