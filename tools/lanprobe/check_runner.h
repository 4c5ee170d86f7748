// Runs one test through the component as a host does: progress shown while it runs,
// Ctrl-C turned into a cancelTest from the interrupt thread.
#pragma once

#include <mutex>
#include <string>

#include "component_session.h"
#include "progress_display.h"
#include "run_request.h"

namespace lanprobe::cli {

class TestRunner {
 public:
  /// Progress goes to stderr: a live bar when it is a terminal, plain lines otherwise.
  explicit TestRunner(ComponentSession& session);
  ~TestRunner();
  TestRunner(const TestRunner&) = delete;
  TestRunner& operator=(const TestRunner&) = delete;

  /// Sends the runTest request and answers the reply once the test has ended.
  std::string Run(const RunRequest& request);
  /// Asks the component to cancel the test that runs now, if any. Any thread.
  void CancelCurrent();

 private:
  ComponentSession& session_;
  std::mutex lock_;
  std::string device_;
  std::string test_;
  bool running_ = false;
};

}  // namespace lanprobe::cli
