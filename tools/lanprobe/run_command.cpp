// `lanprobe run DEVICE TEST [NAME=VALUE ...]` and `lanprobe run --all [DEVICE]`.
#include "run_command.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "catalog_help.h"
#include "check_result.h"
#include "check_runner.h"
#include "command_context.h"
#include "device_names.h"
#include "history/run_history.h"
#include "interrupt_handler.h"
#include "json_output.h"
#include "json_rendering.h"
#include "parameter_check.h"
#include "terminal.h"
#include "text_table.h"
#include "xml_reply.h"

namespace lanprobe::cli {
namespace {

// Appended to the help footer after the progress note; with --all the status is the one
// WorseStatus keeps across every run.
constexpr const char* kExitStatusHelp =
    "Exit status: 0 passed, 1 failed, 2 usage or component error, 3 blocked or canceled,\n"
    "4 continues after a power cycle (WOLTest powering off: run it again after wake-up);\n"
    "with --all the weightiest of all runs (failed, then error, then blocked or canceled,\n"
    "then power cycle), and 0 only when every test passed. 130 after a second Ctrl-C.";

// The component knows devices only after an identification, as a host's first command.
std::optional<XmlObject> Identify(ComponentSession& session) {
  // "<id/>" is sent on the session; the parsed root is returned so that ReadDevices and
  // RunHistory::SetAdapters both read the same identification.
  const std::string reply = session.Execute("<id/>");
  std::string problem;
  std::optional<XmlObject> root = ParseReply(reply, problem);
  if (!root) {
    ReportProblem(problem);
    return std::nullopt;
  }
  // NameIs answers like strcmp, ignoring case: == 0 is "is an <error>".
  if (root->NameIs("error") == 0) {
    ReportProblem("identification failed: " + SummarizeError(ReadError(*root)));
    return std::nullopt;
  }
  return root;
}

// Why a test did not run when the adapter does not offer it: outside factory mode the
// adapters offer none, which is easily taken for a broken test.
void ExplainNotOffered(const DeviceRow& device, const std::string& test, bool factory) {
  // Three cases: the adapter lists other tests, which are then named; it lists none in factory
  // mode; or it lists none outside factory mode, where --factory is suggested.
  std::string text = test;
  text.append(" is not offered on ").append(DeviceLabel(device));
  if (!device.tests.empty()) {
    ReportProblem(text.append("; its tests: ").append(JoinedTestNames(device.tests)));
  } else if (factory) {
    ReportProblem(text.append(": the adapter offers no tests"));
  } else {
    ReportProblem(text.append(": adapters offer their tests in factory mode only (--factory)"));
  }
}

// Error verdicts go to stderr, preferring the component's structured error over the problem text;
// any other verdict is formatted to stdout and flushed so it keeps its place beside the progress
// shown on stderr.
void ReportOutcome(const TestOutcome& outcome) {
  if (outcome.verdict == Verdict::kError) {
    ReportProblem(outcome.error ? SummarizeError(*outcome.error) : outcome.problem);
    return;
  }
  std::fputs(FormatOutcome(outcome).c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

CLI::App* RunCommand::Define(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "run", "Run a test on an adapter (or every test with --all) and print its result.");
  command->add_option("DEVICE TEST NAME=VALUE", arguments_,
                      "the adapter (eth3, its kernel name enp2s0 or its MAC address), the test "
                      "and its parameters (NAME=VALUE each); with --all an optional adapter");
  command->add_flag("--all", all_, "run every test of every adapter (or of DEVICE) in turn");
  // CLI::Range rejects a value outside 0-5 while parsing, before any session is opened.
  command->add_option("--retries", retries_, "tries after a failed one (0-5)")
      ->check(CLI::Range(0, 5));
  command
      ->add_option("--loop", loop_,
                   "the loop counter passed to the test (0-" + std::to_string(kMaxLoop) + ")")
      ->check(CLI::Range(0, kMaxLoop));
  command->add_flag("--led-identify", ledIdentify_,
                    "prompts in LED-identification mode (options with hotkeys)");
  // expected(1) and allow_extra_args(false) make each --skip take exactly one name, so a following
  // DEVICE is not swallowed; TakeAll keeps every repetition.
  command
      ->add_option("--skip", skip_,
                   "with --all: leave this test out (repeatable; must be a test of the run)")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command->add_flag(
      "--allow-power-off", allowPowerOff_,
      std::string("with --all: also run ") + kPowerOffTest + ", which powers the machine off");
  format_.Define(*command);
  command->footer(
      std::string("Progress is shown on stderr (a live bar on a terminal). Ctrl-C cancels the "
                  "running test\n(it ends \"canceled\" at its next check); a second Ctrl-C "
                  "quits at once.\n") +
      kExitStatusHelp);
  // Listed when help is asked for, so that other commands never load the component for it.
  command->footer([] { return LoadCatalogHelp(); });
  return command;
}

// Shared by single runs and --all runs: every request carries the same retries, loop and LED
// setting, and only the device and test differ.
RunRequest RunCommand::RequestFor(std::string device, std::string test) const {
  RunRequest request;
  request.device = std::move(device);
  request.test = std::move(test);
  // -1 is "not given": the request then carries no such attribute.
  if (retries_ >= 0) request.retries = retries_;
  if (loop_ >= 0) request.loop = loop_;
  request.ledIdentify = ledIdentify_;
  return request;
}

int RunCommand::Run(CommandContext& context) {
  return all_ ? RunAll(context) : RunSingle(context);
}

// Arguments are parsed and checked against the general rules before the session is opened, so a
// mistyped parameter never reaches the component; device and test are then checked against the
// identification.
int RunCommand::RunSingle(CommandContext& context) {
  if (arguments_.size() < 2) {
    ReportProblem("run needs DEVICE and TEST (or --all); see lanprobe run --help");
    return kExitError;
  }
  RunRequest request = RequestFor(arguments_[0], arguments_[1]);
  std::string error;
  for (size_t i = 2; i < arguments_.size(); ++i) {
    std::pair<std::string, std::string> parameter;
    // Each NAME=VALUE becomes a pair, kept in the order given.
    if (!ParseParameter(arguments_[i], parameter, error)) {
      ReportProblem(error);
      return kExitError;
    }
    request.parameters.push_back(std::move(parameter));
  }
  if (!CheckParameters(request, error)) {
    ReportProblem(error);
    return kExitError;
  }
  ComponentSession* session = context.Session();
  if (session == nullptr) return kExitError;
  const std::optional<XmlObject> identification = Identify(*session);
  if (!identification) return kExitError;
  const std::vector<DeviceRow> devices = ReadDevices(*identification);
  const DeviceRow* device = FindDevice(devices, request.device, error);
  if (device == nullptr) {
    ReportProblem(error);
    return kExitError;
  }
  // Whatever spelling found the adapter, the request and the history then carry the name from the
  // identification.
  request.device = device->name;
  const TestEntry* test = FindTest(device->tests, request.test);
  // An unknown test is not refused: it still runs and the component answers, and ExplainNotOffered
  // follows when that answer is an error.
  if (test != nullptr && !CheckParametersAgainstTest(*test, request.parameters, error)) {
    ReportProblem(error);
    return kExitError;
  }

  RunHistory history(context.options().history);
  history.SetAdapters(*identification);
  TestRunner runner(*session);
  std::string reply;
  const RunHistory::Start start = RunHistory::Now();
  {
    // The cancel action exists only while the test runs; the first Ctrl-C reaches the test through
    // the runner.
    ScopedCancelAction cancel([&runner] { runner.CancelCurrent(); });
    reply = runner.Run(request);
  }
  // The reply may name no device or test, so the request fills them in for the output and the
  // history.
  TestOutcome outcome = ReadTestOutcome(reply);
  if (outcome.device.empty()) outcome.device = request.device;
  if (outcome.test.empty()) outcome.test = request.test;
  // kJson builds the lanprobe schema document, kXml and kRawJson print the reply through
  // PrintReply, and the readable form prints the formatted outcome.
  if (format_.format() == ReplyFormat::kJson) {
    PrintDocument(DumpJson(RunDocument({outcome}, ExitStatus(outcome.verdict))));
  } else if (format_.format() != ReplyFormat::kReadable) {
    if (!PrintReply(reply, format_.format())) return kExitError;
  } else {
    ReportOutcome(outcome);
  }
  if (test == nullptr && outcome.verdict == Verdict::kError) {
    ExplainNotOffered(*device, request.test, context.options().factory);
  }
  // History is recorded and sent after the output, using the start time taken just before the run.
  history.Finished(request, outcome, start);
  history.Send();
  return ExitStatus(outcome.verdict);
}

// Identifies once and builds the whole plan before running anything, so an unknown DEVICE or
// --skip name fails before any test starts.
int RunCommand::RunAll(CommandContext& context) {
  if (arguments_.size() > 1) {
    ReportProblem("run --all takes at most one DEVICE and no parameters");
    return kExitError;
  }
  ComponentSession* session = context.Session();
  if (session == nullptr) return kExitError;
  const std::optional<XmlObject> identification = Identify(*session);
  if (!identification) return kExitError;

  std::vector<DeviceRow> devices = ReadDevices(*identification);
  if (!arguments_.empty()) {
    std::string error;
    const DeviceRow* chosen = FindDevice(devices, arguments_[0], error);
    if (chosen == nullptr) {
      ReportProblem(error);
      return kExitError;
    }
    devices = {*chosen};
  }
  // Test names across the chosen adapters, each once and in first-seen order; they serve only to
  // check the --skip names.
  std::vector<std::string> offered;
  for (const DeviceRow& device : devices) {
    for (const std::string& name : TestNames(device.tests)) {
      if (std::find(offered.begin(), offered.end(), name) == offered.end()) offered.push_back(name);
    }
  }
  // Outside factory mode the adapters carry no tests, hence the hint.
  if (offered.empty()) {
    ReportProblem(context.options().factory
                      ? "no tests to run: the adapters offer none"
                      : "no tests to run (identified adapters carry tests in factory mode "
                        "only: try --factory)");
    return kExitError;
  }
  std::string skipError;
  if (!CheckSkippedTests(skip_, offered, skipError)) {
    ReportProblem(skipError);
    return kExitError;
  }
  std::vector<RunRequest> plan;
  // The plan runs adapter by adapter in listed test order; a --skip name leaves that test out on
  // every adapter, and kPowerOffTest is left out with a note unless --allow-power-off is given.
  for (const DeviceRow& device : devices) {
    for (const std::string& test : TestNames(device.tests)) {
      if (std::find(skip_.begin(), skip_.end(), test) != skip_.end()) continue;
      if (test == kPowerOffTest && !allowPowerOff_) {
        ReportProblem("leaving out " + test + " on " + device.name +
                      ": it powers the machine off (--allow-power-off runs it)");
        continue;
      }
      plan.push_back(RequestFor(device.name, test));
    }
  }
  // Reached when every offered test was skipped or left out as the power-off test.
  if (plan.empty()) {
    ReportProblem("no tests to run: every test was left out");
    return kExitError;
  }

  RunHistory history(context.options().history);
  history.SetAdapters(*identification);
  TestRunner runner(*session);
  TextTable summary({"DEVICE", "TEST", "RESULT", "TIME", "ERROR"});
  nlohmann::ordered_json replies = nlohmann::ordered_json::array();
  std::vector<TestOutcome> outcomes;
  // Starts at passed; after each run WorseStatus keeps the weightier status, so for example failed
  // outranks error.
  int status = kExitPassed;
  {
    ScopedCancelAction cancel([&runner] { runner.CancelCurrent(); });
    // After an interrupt the remaining planned tests are not run, but each still gets a kNotRun
    // outcome, so the summary and JSON list every planned test.
    for (const RunRequest& request : plan) {
      TestOutcome outcome;
      if (InterruptHandler::Instance().Interrupted()) {
        outcome.verdict = Verdict::kNotRun;
        outcome.device = request.device;
        outcome.test = request.test;
      } else {
        if (format_.format() == ReplyFormat::kReadable) {
          std::printf("== %s %s\n", request.device.c_str(), request.test.c_str());
          std::fflush(stdout);
        }
        const RunHistory::Start start = RunHistory::Now();
        const std::string reply = runner.Run(request);
        outcome = ReadTestOutcome(reply);
        if (outcome.device.empty()) outcome.device = request.device;
        if (outcome.test.empty()) outcome.test = request.test;
        history.Finished(request, outcome, start);
        // Readable and XML output print as they go; kJson collects outcomes for one document at
        // the end; kRawJson collects each reply's XML tree, with null for a reply that is not XML,
        // so entries stay in plan order.
        switch (format_.format()) {
          case ReplyFormat::kReadable:
            ReportOutcome(outcome);
            break;
          case ReplyFormat::kXml:
            PrintReply(reply, ReplyFormat::kXml);
            break;
          case ReplyFormat::kJson:
            break;
          case ReplyFormat::kRawJson:
            try {
              replies.push_back(XmlToJson(XmlObject(reply)));
            } catch (const std::exception&) {
              replies.push_back(nullptr);
            }
            break;
        }
      }
      // Not-run outcomes count toward the status too, through ExitStatus.
      status = WorseStatus(status, ExitStatus(outcome.verdict));
      outcomes.push_back(outcome);
      // The summary row prefers the structured error's summary, then the problem text, and shows
      // "-" for empty cells.
      const std::string error = outcome.error ? SummarizeError(*outcome.error) : outcome.problem;
      summary.AddRow({outcome.device, outcome.test, VerdictText(outcome.verdict),
                      outcome.testTime.empty() ? "-" : outcome.testTime,
                      error.empty() ? "-" : error});
    }
  }
  // Both JSON forms print one document at the end; XML output was already written run by run.
  if (format_.format() == ReplyFormat::kJson) {
    PrintDocument(DumpJson(RunDocument(outcomes, status)));
  } else if (format_.format() == ReplyFormat::kRawJson) {
    PrintDocument(DumpJson(replies));
  } else if (format_.format() == ReplyFormat::kReadable) {
    // The summary is fitted to the terminal's width only when stdout is a terminal.
    const size_t width = IsTerminal(STDOUT_FILENO) ? TerminalColumns(STDOUT_FILENO) : 0;
    std::printf("\n%s", summary.Render(width).c_str());
  }
  // History goes out once for the whole run, after every planned test has finished.
  history.Send();
  return status;
}

}  // namespace lanprobe::cli
