// `lanprobe history` and `lanprobe history init`.
#include "history/history_command.h"

#include <unistd.h>

#include <cstdio>

#include "check_result.h"
#include "command_context.h"
#include "history/history_config.h"
#include "history/history_output.h"
#include "history/history_queue.h"
#include "history/history_recorder.h"
#include "json_output.h"
#include "reply_output.h"
#include "station_db/conninfo_text.h"
#include "station_db/db_connection.h"
#include "station_db/history_store.h"
#include "station_db/schema.h"
#include "terminal.h"

namespace lanprobe::cli {
namespace {

// kDefaultLimit is used when --limit is absent, and kMostLimit is the highest --limit accepted.
// Both also appear in the option's help text.
constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kMostLimit = 10000;

constexpr const char* kTimeHelp =
    "TIME is a date (2024-05-01), a date and time (2024-05-01T14:30, 2024-05-01 14:30:15, "
    "with Z\nor +02:00 for a zone; local time without one) or a span before now: a number "
    "and s, m, h,\nd or w (90m, 2h, 7d). Times in the table are local; in --json, UTC.";

void ReportDbFailure(const DbFailure& failure) {
  ReportProblem("history: " + failure.caption + ": " + failure.detail);
}

}  // namespace

// The options are stored as raw text in filters_. They are checked only in List, so a bad value is
// reported there and not by the parser.
CLI::App* HistoryCommand::Define(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "history", "Show the runs recorded in the history database, newest first (filters below).");
  command->add_option("--mac", filters_.mac, "runs on the adapter with this MAC address")
      ->type_name("MAC");
  command->add_option("--system", filters_.system, "runs on this system (its identity)")
      ->type_name("SYSTEM");
  command->add_option("--test", filters_.test, "runs of this test")->type_name("TEST");
  command
      ->add_option("--verdict", filters_.verdict,
                   "runs with this verdict: passed, failed, canceled, blocked, error, "
                   "notRun, powerOff")
      ->type_name("VERDICT");
  command->add_option("--since", filters_.since, "runs started at TIME or later")
      ->type_name("TIME");
  command->add_option("--until", filters_.until, "runs started before TIME")->type_name("TIME");
  command
      ->add_option("--limit", filters_.limit,
                   "at most N runs (1-" + std::to_string(kMostLimit) + ", default " +
                       std::to_string(kDefaultLimit) + ")")
      ->type_name("N");
  command->add_flag("--json", json_, "print lanprobe's JSON document instead of a table");
  // Either no subcommand (the listing) or exactly `init`.
  command->require_subcommand(0, 1);
  init_ = command->add_subcommand(
      "init", "Create the history's tables in the database (safe to run again).");
  command->footer(std::string(kTimeHelp) +
                  "\n\nThe database is the one --history CONNINFO or LANPROBE_HISTORY names (a "
                  "libpq connection\nstring or URI). Runs that wait in this station's local queue "
                  "are not shown until sent.");
  return command;
}

// The connection text comes from --history, else from the setting. When both are empty the run
// ends before any connection is tried.
int HistoryCommand::Run(CommandContext& context) {
  const std::string conninfo = HistoryConninfo(context.options().history);
  if (conninfo.empty()) {
    ReportProblem(
        "no history database: give lanprobe --history CONNINFO or set LANPROBE_HISTORY (a "
        "libpq connection string or URI)");
    return kExitError;
  }
  if (init_->parsed()) return Init(conninfo);
  return List(conninfo);
}

// Opens the database, creates the schema and reports it. Any database failure is printed with its
// caption and detail, and the run exits with kExitError.
int HistoryCommand::Init(const std::string& conninfo) {
  auto opened = DbConnection::Open(conninfo);
  if (!opened) {
    ReportDbFailure(opened.failure());
    return kExitError;
  }
  if (DbStatus made = InitHistorySchema(**opened); !made) {
    ReportDbFailure(made.failure());
    return kExitError;
  }
  // The connection text can hold credentials, so it is printed only through RedactedConninfo.
  std::printf("lanprobe: the history tables are ready in %s\n", RedactedConninfo(conninfo).c_str());
  return kExitPassed;
}

// Lists the matching records. The order is: check the filters, connect, query, print, then warn
// about records still queued locally.
int HistoryCommand::List(const std::string& conninfo) {
  HistoryFilter filter;
  std::string error;
  // The filters are checked before connecting, so a bad filter fails without touching the
  // database. NowMs is read once, so spans such as 2h count back from this moment.
  if (!ReadHistoryFilter(filters_, NowMs(), kDefaultLimit, kMostLimit, "--", filter, error)) {
    ReportProblem(error);
    return kExitError;
  }
  auto opened = DbConnection::Open(conninfo);
  if (!opened) {
    ReportDbFailure(opened.failure());
    return kExitError;
  }
  HistoryStore store(**opened);
  auto records = store.Query(filter);
  if (!records) {
    ReportDbFailure(records.failure());
    return kExitError;
  }
  // Under --json the document is the only thing written to stdout; even an empty list is a
  // document with "records": [].
  if (json_) {
    PrintDocument(DumpJson(HistoryDocument(*records)));
  } else if (records->empty()) {
    std::printf("no recorded runs match\n");
  } else {
    // When stdout is not a terminal the width is 0, which leaves the error column unwrapped.
    const std::size_t width = IsTerminal(STDOUT_FILENO) ? TerminalColumns(STDOUT_FILENO) : 0;
    std::fputs(RenderHistoryTable(*records, width).c_str(), stdout);
  }
  // What this station has not sent yet is not in the answer: say so.
  std::string noQueue;
  const std::string queuePath = HistoryQueuePath(noQueue);
  if (!queuePath.empty()) {
    // Count does not lock the queue file. The warning goes to stderr, so stdout still holds only
    // the table or the document.
    if (const std::size_t waiting = HistoryQueue(queuePath).Count(); waiting > 0) {
      WarnOnStderr("history: " + std::to_string(waiting) + " record(s) of this station wait in " +
                   queuePath + " (the next run or serve sends them)");
    }
  }
  // Passes even when nothing matched.
  return kExitPassed;
}

}  // namespace lanprobe::cli
