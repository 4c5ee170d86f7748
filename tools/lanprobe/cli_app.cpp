// The lanprobe command line: global options, the subcommands, and the run of one.
#include "cli_app.h"

#include <cstdio>
#include <exception>
#include <map>

#include "check_result.h"
#include "command.h"
#include "command_context.h"
#include "failure_report.h"
#include "interrupt_handler.h"
#include "version_command.h"

namespace lanprobe::cli {
namespace {

constexpr const char* kDescription =
    "lanprobe: network-adapter diagnostics at the command line. It loads liblanprobe.so\n"
    "(from its own directory, else from where it was installed) as a diagnostics host does\n"
    "and sends it one command.";

constexpr const char* kFooter =
    "Run modes and data files:\n"
    "  The component reads diagconfig.xml (run mode) and its data files (nwtestskip.xml,\n"
    "  dupmaclist.xml, translation tables, error catalogs, ...) from the working directory;\n"
    "  -C DIR runs there instead. Identified adapters carry tests in factory mode only.\n"
    "  --factory runs in factory mode without editing files: when DIR has no diagconfig.xml,\n"
    "  lanprobe writes <diagconfig><factory/></diagconfig> there for the run and removes it\n"
    "  afterwards however lanprobe ends (a signal, a closed output pipe, an error); when DIR has\n"
    "  one, it must contain <factory/>, else lanprobe refuses. A temporary file left by a run\n"
    "  killed outright is removed by the next run there, with a warning.\n"
    "\n"
    "JSON: id, catalog and run --json print lanprobe's documented schema (\"schema\": 1;\n"
    "docs/lanprobe-output.schema.json): adapters with typed properties and their tests, run\n"
    "results with a summary; a command that fails without a document prints {\"schema\",\n"
    "\"command\", \"failure\": {\"message\", \"exitStatus\"}}. --json=raw (and send --json) print\n"
    "the reply's XML tree instead: every element is {\"name\", \"attributes\": {name: value,\n"
    "in document order}, \"text\", \"children\": [elements]}; an empty reply is null.\n"
    "\n"
    "Exit status: 0 success or passed, 1 test failed, 2 usage or component error,\n"
    "3 test blocked or canceled, 130 interrupted, 128+N ended by signal N.";

// Whether `subcommand` prints JSON (--json, --json=raw) on this command line.
bool AskedForJson(const CLI::App& subcommand) {
  // The count is above zero when --json was given at least once, with or without "=raw".
  const CLI::Option* json = subcommand.get_option_no_throw("--json");
  return json != nullptr && json->count() > 0;
}

// After a parse error the options are not all read: --json is looked for among the
// arguments after the subcommand, if that has the flag.
const CLI::App* JsonSubcommandOf(int argc, char** argv, const CLI::App& app) {
  // The first argument that names a subcommand decides the result. If that subcommand has no
  // --json option the answer is nullptr, and only the arguments after it are searched. For
  // example, "run --json --bogus" gives run, while "--json run" gives nullptr.
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const std::vector<const CLI::App*> named = app.get_subcommands(
        [&name](const CLI::App* candidate) { return candidate->check_name(name); });
    if (named.empty()) continue;
    const CLI::App* subcommand = named.front();
    if (subcommand->get_option_no_throw("--json") == nullptr) return nullptr;
    for (int j = i + 1; j < argc; ++j) {
      const std::string argument = argv[j];
      // rfind with position 0 is a prefix test, so "--json=raw" matches as well.
      if (argument == "--json" || argument.rfind("--json=", 0) == 0) return subcommand;
    }
    return nullptr;
  }
  return nullptr;
}

// Every subcommand under `app`, one a line, a nested one after its parent's name.
void PrintCommands(const CLI::App& app, const std::string& prefix) {
  // The prefix grows with each level, so a parent "a" with a child "b" prints "a" and then "a b".
  for (const CLI::App* subcommand : app.get_subcommands([](const CLI::App*) { return true; })) {
    const std::string name = prefix + subcommand->get_name();
    std::printf("%s\n", name.c_str());
    PrintCommands(*subcommand, name + " ");
  }
}

}  // namespace

int RunCli(int argc, char** argv, std::unique_ptr<Command> serve) {
  GlobalOptions options;
  CLI::App app(kDescription, "lanprobe");
  // With fallthrough, global options written after the subcommand's name are still matched by the
  // main app.
  app.fallthrough();
  // At most one subcommand is allowed and none is required, so --version or --list-commands can
  // stand alone.
  app.require_subcommand(0, 1);
  app.footer(kFooter);
  app.add_flag("-v,--verbose", options.verbose, "print every callback message on stderr");
  app.add_flag("--debug", options.debug, "switch the component's debug log on (stderr)");
  app.add_option("-C,--directory", options.directory,
                 "working directory of the run (diagconfig.xml, data files)");
  app.add_flag("--factory", options.factory,
               "run in factory mode (see below: the directory's diagconfig.xml)");
  // Each --answer takes exactly one value and every occurrence is kept in order.
  // allow_extra_args(false) stops it from swallowing the arguments that follow.
  app.add_option("--answer", options.answers,
                 "answer for the next operator prompt: option number, hotkey or caption "
                 "(repeatable, used in order)")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--answers", options.answersFile, "file of prompt answers, one per line")
      ->check(CLI::ExistingFile);
  app.add_flag("--version", options.version, "print lanprobe's and the component's version");
  app.add_option("--history", options.history,
                 "record every finished run in this PostgreSQL database (a libpq connection "
                 "string or URI; LANPROBE_HISTORY otherwise)");

  // Hidden: the command list for the completion and the man page's test.
  app.add_flag("--list-commands", options.listCommands)->group("");

  std::vector<std::unique_ptr<Command>> commands = MakeCommands(std::move(serve));
  std::map<CLI::App*, Command*> bySubcommand;
  // Define answers the subcommand it added, and this map leads the parsed subcommand back to its
  // Command.
  for (auto& command : commands) bySubcommand[command->Define(app)] = command.get();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // exit prints the help or the error and answers 0 for a help request, so asking for help ends
    // as passed.
    const int status = app.exit(error);
    if (status == 0) return kExitPassed;
    // A parse failure produces no document, so when JSON was asked for, the error is recorded as
    // that subcommand's failure. The report is enabled before Note is called.
    if (const CLI::App* subcommand = JsonSubcommandOf(argc, argv, app)) {
      FailureReport::Instance().Enable(subcommand->get_name());
      FailureReport::Instance().Note(error.what());
    }
    return kExitError;
  }

  // This is checked before CommandContext exists, so listing the commands loads nothing.
  if (options.listCommands) {
    PrintCommands(app, "");
    return kExitPassed;
  }
  CommandContext context(options);
  // --version is handled before any subcommand that was given.
  if (options.version) return PrintVersions(context);
  // With no filter, get_subcommands answers the parsed subcommands; require_subcommand allows at
  // most one.
  for (CLI::App* subcommand : app.get_subcommands()) {
    if (auto found = bySubcommand.find(subcommand); found != bySubcommand.end()) {
      if (AskedForJson(*subcommand)) FailureReport::Instance().Enable(subcommand->get_name());
      return found->second->Run(context);
    }
  }
  // When no subcommand was given, the help goes to stderr and the status is 2.
  std::fputs(app.help().c_str(), stderr);
  return kExitError;
}

int RunMain(int argc, char** argv, std::unique_ptr<Command> serve) {
  // First, before any thread exists, so that every thread inherits the blocked signals.
  InterruptHandler& interrupts = InterruptHandler::Instance();
  interrupts.Start();
  FailureReport& failure = FailureReport::Instance();
  // Lets the interrupt handler finish the failure report with its own status and reason.
  interrupts.SetEndReport(
      [&failure](int status, const std::string& reason) { failure.Finish(status, reason); });
  // The status starts as kExitError, so an exception out of RunCli ends with 2.
  int status = kExitError;
  try {
    status = RunCli(argc, argv, std::move(serve));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lanprobe: %s\n", error.what());
    failure.Note(error.what());
  }
  // Finish runs with the final status whether RunCli returned or threw.
  failure.Finish(status);
  std::fflush(stdout);
  InterruptHandler::Instance().LeaveToExit();
  return status;
}

}  // namespace lanprobe::cli
