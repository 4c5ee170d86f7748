// The outcome of one test run read from its reply, how it is printed, and the exit
// status it gives.
#pragma once

#include <optional>
#include <string>

#include "xml_reply.h"

namespace lanprobe::cli {

/// kPowerOff: a wake-on-LAN run that has requested the power-off; it passes when run
/// again after the wake-up.
enum class Verdict { kPassed, kFailed, kCanceled, kBlocked, kError, kNotRun, kPowerOff };

/// Exit statuses: 0 passed, 1 failed, 2 usage or component error, 3 blocked or canceled,
/// 4 continues after a power cycle.
inline constexpr int kExitPassed = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitError = 2;
inline constexpr int kExitIncomplete = 3;
inline constexpr int kExitAfterPowerCycle = 4;

/// The wake-on-LAN test, and the file in the working directory where the component keeps
/// its progress across the power cycle.
inline constexpr const char* kWakeOnLanTest = "WOLTest";
inline constexpr const char* kWakeOnLanStateFile = "nicstate.ini";

struct TestOutcome {
  Verdict verdict = Verdict::kError;
  std::string device;
  std::string test;
  std::string state;     ///< currentState as the component wrote it
  std::string testTime;  ///< seconds, as the component wrote it
  std::string output;    ///< what the test wrote for the operator
  std::optional<ErrorReport> error;
  std::string problem;  ///< kError without an error element: what was wrong with the reply
};

/// Reads a runTest reply: a testResult, or the error document of a refused command.
/// `stateFile` is where the wake-on-LAN test keeps its progress.
TestOutcome ReadTestOutcome(const std::string& reply,
                            const std::string& stateFile = kWakeOnLanStateFile);
/// True for the first wake-on-LAN run that ended because the power-off was requested: it
/// ends "failed" without an error of its own (the component fills in "Missing Error
/// Description") and leaves "PowerDown" as the first word of `stateWord`'s file.
bool IsPowerOffPending(const TestOutcome& outcome, const std::string& stateWord);
int ExitStatus(Verdict verdict);
/// The status that weighs more: a failed test (a hardware fault found) before a component
/// error, before an incomplete run, before a pass.
int WorseStatus(int a, int b);
/// "passed", "FAILED", "canceled", "blocked", "error", "not run", "powering off".
std::string VerdictText(Verdict verdict);
/// "passed", "failed", "canceled", "blocked", "error", "notRun", "powerOff": the name in
/// machine-readable output.
const char* VerdictName(Verdict verdict);
/// The readable report of one run: verdict line, error details, the test's output.
std::string FormatOutcome(const TestOutcome& outcome);

}  // namespace lanprobe::cli
