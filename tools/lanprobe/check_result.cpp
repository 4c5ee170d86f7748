// The outcome of one test run read from its reply.
#include "check_result.h"

#include <fstream>
#include <sstream>

#include "common/text_helpers.h"

namespace lanprobe::cli {
namespace {

// Ranks exit statuses so WorseStatus can keep the more severe one: failed 4, error 3, incomplete
// 2, after power cycle 1, passed 0. A status not listed here weighs the same as an error.
int Weight(int status) {
  switch (status) {
    case kExitPassed:
      return 0;
    case kExitAfterPowerCycle:
      return 1;
    case kExitIncomplete:
      return 2;
    case kExitError:
      return 3;
    case kExitFailed:
      return 4;
    default:
      return 3;
  }
}

// The caption the component gives a failed run that recorded no error of its own.
constexpr const char* kNoErrorCaption = "Missing Error Description";

// Reads the first whitespace-separated word. A missing, unreadable or empty file gives "", which
// never equals "PowerDown".
std::string FirstWordOf(const std::string& path) {
  std::ifstream file(path);
  std::string word;
  file >> word;
  return word;
}

// Adds a line only for a non-empty value, so absent error fields leave no empty lines.
void AddField(std::string& text, const char* label, const std::string& value) {
  if (!value.empty()) text += std::string("  ") + label + value + "\n";
}

}  // namespace

// All five conditions must hold. The test name is compared ignoring case, but the caption and
// "PowerDown" must match exactly, and the error text counts as empty once trimmed.
bool IsPowerOffPending(const TestOutcome& outcome, const std::string& stateWord) {
  return outcome.verdict == Verdict::kFailed && comparenocase(outcome.test, kWakeOnLanTest) == 0 &&
         outcome.error && outcome.error->caption == kNoErrorCaption &&
         Trim(outcome.error->text).empty() && stateWord == "PowerDown";
}

// The checks run in this order. An unparsable reply sets `problem`. A root `error` is a refused
// command and fills `error`. Any other root but testResult sets `problem`. In all three cases the
// verdict keeps its kError default.
TestOutcome ReadTestOutcome(const std::string& reply, const std::string& stateFile) {
  TestOutcome outcome;
  std::string problem;
  const std::optional<XmlObject> root = ParseReply(reply, problem);
  if (!root) {
    outcome.problem = problem;
    return outcome;
  }
  // NameIs answers like strcmp, ignoring case: == 0 is "is", != 0 "is not".
  if (root->NameIs("error") == 0) {
    outcome.error = ReadError(*root);
    return outcome;
  }
  if (root->NameIs("testResult") != 0) {
    outcome.problem = "unexpected reply <" + root->name + ">";
    return outcome;
  }
  outcome.device = root->GetAttribute("device");
  outcome.test = root->GetAttribute("test");
  outcome.state = root->GetAttribute("currentState");
  // The component writes the duration with its unit (" 0:00:01", "< 1 ms").
  outcome.testTime = root->GetAttribute("testTime");
  // Strips only the leading spaces, so " 0:00:01" becomes "0:00:01". An all-space value becomes
  // empty, because find_first_not_of gives npos and erase(0, npos) removes everything.
  outcome.testTime.erase(0, outcome.testTime.find_first_not_of(' '));
  // Only the first `output` child is used; the break stops the loop after it. The `error` loop
  // below works the same way.
  for (const XmlObject* output : root->FindChildren("output")) {
    outcome.output = output->value;
    break;
  }
  for (const XmlObject* error : root->FindChildren("error")) {
    outcome.error = ReadError(*error);
    break;
  }
  if (outcome.state == "passed") {
    outcome.verdict = Verdict::kPassed;
  } else if (outcome.state == "failed") {
    outcome.verdict = Verdict::kFailed;
    // Only a wake-on-LAN failure without an error of its own can be the power-off.
    if (comparenocase(outcome.test, kWakeOnLanTest) == 0 &&
        IsPowerOffPending(outcome, FirstWordOf(stateFile))) {
      outcome.verdict = Verdict::kPowerOff;
      // The error is dropped so that FormatOutcome prints no "Missing Error Description" block for
      // a power-off.
      outcome.error.reset();
    }
  } else if (outcome.state == "canceled") {
    outcome.verdict = Verdict::kCanceled;
  } else if (outcome.state == "blocked") {
    outcome.verdict = Verdict::kBlocked;
  } else {
    // An unknown state keeps the kError verdict, so the run exits with kExitError.
    outcome.problem = "the test ended in the state '" + outcome.state + "'";
  }
  return outcome;
}

int ExitStatus(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPassed:
      return kExitPassed;
    case Verdict::kFailed:
      return kExitFailed;
    case Verdict::kCanceled:
    case Verdict::kBlocked:
    case Verdict::kNotRun:
      return kExitIncomplete;
    case Verdict::kError:
      return kExitError;
    case Verdict::kPowerOff:
      return kExitAfterPowerCycle;
  }
  // Reached only for a value outside the enum.
  return kExitError;
}

// On equal weight `a` wins. WorseStatus(kExitFailed, kExitError) gives 1, because 4 > 3.
int WorseStatus(int a, int b) {
  return Weight(b) > Weight(a) ? b : a;
}

namespace {

// Each verdict as people read it and as machine-readable output names it, in enum order.
struct VerdictWords {
  Verdict verdict;
  const char* text;
  const char* name;
};
constexpr VerdictWords kVerdictWords[] = {
    {Verdict::kPassed, "passed", "passed"},
    {Verdict::kFailed, "FAILED", "failed"},
    {Verdict::kCanceled, "canceled", "canceled"},
    {Verdict::kBlocked, "blocked", "blocked"},
    {Verdict::kError, "error", "error"},
    {Verdict::kNotRun, "not run", "notRun"},
    {Verdict::kPowerOff, "powering off", "powerOff"},
};

const VerdictWords& WordsOf(Verdict verdict) {
  for (const VerdictWords& words : kVerdictWords)
    if (words.verdict == verdict) return words;
  // Rows follow the enum order, so index kError is the "error" row. It is used only for a verdict
  // that is not in the table.
  return kVerdictWords[static_cast<size_t>(Verdict::kError)];
}

}  // namespace

std::string VerdictText(Verdict verdict) {
  return WordsOf(verdict).text;
}

const char* VerdictName(Verdict verdict) {
  return WordsOf(verdict).name;
}

std::string FormatOutcome(const TestOutcome& outcome) {
  std::string text;
  if (outcome.verdict == Verdict::kError) {
    text = "error";
    if (!outcome.problem.empty()) text += ": " + outcome.problem;
    text += "\n";
  } else {
    // Device "eth0" with test "WOLTest", a power-off verdict and a time of "< 1 ms" gives "eth0
    // WOLTest: powering off; run the test again after wake-up (< 1 ms)".
    text = outcome.device.empty() ? outcome.test : outcome.device + " " + outcome.test;
    text += ": " + VerdictText(outcome.verdict);
    if (outcome.verdict == Verdict::kPowerOff) text += "; run the test again after wake-up";
    if (!outcome.testTime.empty()) text += " (" + outcome.testTime + ")";
    text += "\n";
  }
  if (outcome.error) {
    AddField(text, "Error:      ", outcome.error->caption);
    AddField(text, "Details:    ", outcome.error->text);
    AddField(text, "Error code: ", outcome.error->code);
    AddField(text, "Repair:     ", outcome.error->repairAction);
  }
  const std::string output = Trim(outcome.output);
  if (!output.empty()) {
    text += "Output:\n";
    std::istringstream lines(output);
    // Each line of the trimmed output is indented by two spaces under "Output:".
    for (std::string line; std::getline(lines, line);) text += "  " + line + "\n";
  }
  return text;
}

}  // namespace lanprobe::cli
