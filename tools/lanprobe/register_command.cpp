// `lanprobe register`: the shared duplicate MAC address register in PostgreSQL. The
// connection string comes from --register or LANPROBE_REGISTER and is shown only redacted.
#include "register_command.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "bounded_read.h"
#include "check_result.h"
#include "command_context.h"
#include "common/printable_text.h"
#include "common/settings.h"
#include "failure_report.h"
#include "interrupt_handler.h"
#include "json_output.h"
#include "register_mac_text.h"
#include "register_report.h"
#include "register_xml_file.h"
#include "station_db/db_connection.h"
#include "station_db/register_store.h"
#include "station_db/schema.h"
#include "text_table.h"

namespace lanprobe::cli {
namespace {

using Json = nlohmann::ordered_json;

// The FILE argument that makes import read standard input instead of a file; both paths are held
// to kMaxRegisterFileBytes before parsing.
constexpr const char* kStandardInput = "-";

// Help footer of `lanprobe register`; it lists the statuses that Run and the helpers below return,
// and the failing status comes only from check when the address has no row at all.
constexpr const char* kFooter =
    "The database is the one --register names, else the one LANPROBE_REGISTER names: a libpq\n"
    "connection string or URI. Keep its password in ~/.pgpass or a service file rather than on\n"
    "the command line, where other users can see it; lanprobe never prints a password.\n"
    "\n"
    "Exit status: 0 done; 1 check: the address was never recorded; 2 usage, file or database\n"
    "error; 130 interrupted (Ctrl-C ends a wait for the database).";

// For the command's lifetime the first Ctrl-C ends the wait for the database (its cancel
// check sees Interrupted) instead of the process.
class CancelOnInterrupt {
 public:
  // The action does nothing itself; the wait ends because the cancel check that Run hands to
  // DbConnection::Open polls Interrupted().
  CancelOnInterrupt() {
    InterruptHandler::Instance().SetCancelAction([] {});
  }
  // The destructor leaves no action installed once Run returns; copying is deleted because each
  // copy would clear the action again when destroyed.
  ~CancelOnInterrupt() { InterruptHandler::Instance().ClearCancelAction(); }
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;
};

// Turns a database failure into an exit status: a cancellation gives a short line and the
// interrupted status, and anything else gives its caption and detail on one line and kExitError.
int Failed(const DbFailure& failure) {
  if (failure.kind == DbFailureKind::kCanceled) {
    ReportProblem("canceled while waiting for the register");
    return InterruptHandler::kInterruptedStatus;
  }
  ReportProblem(failure.caption + ": " + failure.detail);
  return kExitError;
}

// The head shared by every JSON document of this command; `command` is the same text Run gives
// FailureReport::Enable, for example "register check".
Json Document(const std::string& command, const DbConnection& db) {
  return {{"schema", kJsonSchemaVersion}, {"command", command}, {"register", db.target()}};
}

// Marks the document printed with FailureReport before the first byte is written, the same step
// Export's JSON path takes by hand.
void PrintDocument(const Json& document) {
  FailureReport::Instance().DocumentPrinted();
  std::fputs(DumpJson(document).c_str(), stdout);
}

// One-line JSON (indent -1) that replaces invalid UTF-8 instead of throwing, since export writes
// database texts piece by piece and a throw part way would cut the document off.
std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes raw bytes to stdout with nothing appended; it is the sink for the XML writer and for
// every piece of the streamed JSON export.
void Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// The entries of the register file `source` ("-": standard input); false when it cannot be
// read or is no register (reported).
bool ReadImportFile(const std::string& source, std::vector<RegisterEntry>& entries) {
  std::string text;
  std::string error;
  if (source == kStandardInput) {
    // The same byte limit as for a file, since the whole text is parsed in memory afterwards.
    if (!ReadBoundedStream(STDIN_FILENO, kMaxRegisterFileBytes, text, error)) {
      ReportProblem("cannot read the register from standard input: " + error);
      return false;
    }
  } else {
    RegularFile file;
    // A missing file gets its own message; kRefused carries whatever reason ReadRegularFile put in
    // `error`.
    switch (ReadRegularFile(source, kMaxRegisterFileBytes, file, error)) {
      case ReadOutcome::kRead:
        text = std::move(file.text);
        break;
      case ReadOutcome::kMissing:
        ReportProblem("cannot read " + PrintableText(source) + ": no such file");
        return false;
      case ReadOutcome::kRefused:
        ReportProblem("cannot read " + PrintableText(source) + ": " + error);
        return false;
    }
  }
  // ReadRegisterEntries clears `entries` first; a file with the right root and no MACAddress
  // children succeeds with zero entries.
  if (!ReadRegisterEntries(text, entries, error)) {
    ReportProblem(PrintableText(source) + " is not a duplicate MAC address register: " + error);
    return false;
  }
  return true;
}

// InitRegisterSchema's status tests true on success; only then is kRegisterSchemaVersion reported,
// as tablesVersion in JSON or in the sentence otherwise.
int Init(DbConnection& db, bool json) {
  if (DbStatus made = InitRegisterSchema(db); !made) return Failed(made.failure());
  if (json) {
    Json document = Document("register init", db);
    document["tablesVersion"] = kRegisterSchemaVersion;
    PrintDocument(document);
  } else {
    std::printf("The register's tables are ready (version %d) in %s\n", kRegisterSchemaVersion,
                db.target().c_str());
  }
  return kExitPassed;
}

// Run read and parsed `entries` before connecting; the store splits them into added and present
// counts, which are reported beside the file's entry count.
int Import(DbConnection& db, const std::string& source, const std::vector<RegisterEntry>& entries,
           bool json) {
  DbResult<ImportOutcome> imported = RegisterStore(db).Import(entries);
  if (!imported) return Failed(imported.failure());
  if (json) {
    Json document = Document("register import", db);
    document["file"] = source;
    document["entries"] = entries.size();
    document["added"] = imported->added;
    document["present"] = imported->present;
    PrintDocument(document);
  } else {
    TextTable table({"FILE", "ENTRIES", "ADDED", "ALREADY THERE"});
    table.AddRow({PrintableText(source), std::to_string(entries.size()),
                  std::to_string(imported->added), std::to_string(imported->present)});
    std::fputs(table.Render().c_str(), stdout);
  }
  return kExitPassed;
}

// Entries are written as they arrive, so that a register of millions is never held whole.
int Export(DbConnection& db, bool json) {
  // Checked before anything is printed: a database without the tables prints nothing.
  if (DbStatus checked = CheckRegisterSchema(db); !checked) return Failed(checked.failure());
  RegisterStore store(db);
  // XML path: the writer emits the root tag together with the first entry, so an empty register
  // becomes a single empty element at Finish.
  if (!json) {
    RegisterXmlWriter writer(Write);
    DbStatus done = store.Export([&](const IndexedRegisterEntry& entry) { writer.Add(entry); });
    // Returning here skips Finish, so a failed export ends without its closing tag and takes its
    // status from Failed.
    if (!done) return Failed(done.failure());
    writer.Finish();
    return kExitPassed;
  }
  // JSON path: the document is assembled as text because entries stream; it counts as printed from
  // here, since its first piece goes out next.
  FailureReport::Instance().DocumentPrinted();
  const Json head = Document("register export", db);
  // Each head member goes on its own line with a trailing comma, since "entries" and "error"
  // always follow.
  std::string text = "{\n";
  for (const auto& [key, value] : head.items())
    text += "  " + Dump(key) + ": " + Dump(value) + ",\n";
  text += "  \"entries\": [";
  Write(text);
  // `first` picks the separator: the first entry starts a new line, and each later one is preceded
  // by a comma.
  bool first = true;
  DbStatus done = store.Export([&](const IndexedRegisterEntry& entry) {
    // An entry without a system gets "system": null rather than an empty string, as SightingJson
    // does.
    const Json item = {{"index", entry.index},
                       {"mac", entry.mac},
                       {"system", entry.system.empty() ? Json(nullptr) : Json(entry.system)}};
    Write((first ? "\n    " : ",\n    ") + Dump(item));
    first = false;
  });
  // A failure part way still ends the document, with the error in it.
  const Json error =
      done ? Json(nullptr)
           : Json{{"caption", done.failure().caption}, {"detail", done.failure().detail}};
  // With no entries the array closes on the same line ("entries": [],); otherwise it closes on a
  // line of its own. "error" is null on success, or else holds the failure's caption and detail.
  Write((first ? "],\n" : "\n  ],\n") + std::string("  \"error\": ") + Dump(error) + "\n}\n");
  // Failed also reports the problem on stderr, so an export cut short shows its error both in the
  // document and on stderr.
  return done ? kExitPassed : Failed(done.failure());
}

// RegisterMacText has already put `mac` in the register's form. Any row, a refused one included,
// counts as recorded; no row at all gives kExitFailed, so a script can test the status alone.
int Check(DbConnection& db, const std::string& mac, bool json) {
  DbResult<std::vector<RegisterSighting>> rows = RegisterStore(db).Check(mac);
  if (!rows) return Failed(rows.failure());
  if (json) {
    Json document = Document("register check", db);
    document["mac"] = mac;
    document["recorded"] = !rows->empty();
    document["duplicate"] = IsDuplicate(*rows);
    document["sightings"] = Json::array();
    for (const RegisterSighting& sighting : *rows) {
      document["sightings"].push_back(SightingJson(sighting));
    }
    PrintDocument(document);
  } else if (rows->empty()) {
    std::printf("%s is not in the register\n", mac.c_str());
  } else {
    std::fputs(SightingTable(*rows).c_str(), stdout);
  }
  return rows->empty() ? kExitFailed : kExitPassed;
}

// All groups go into one table and are told apart by the MAC column; the status is kExitPassed
// whether or not duplicates were found.
int Duplicates(DbConnection& db, bool json) {
  DbResult<std::vector<DuplicateAddress>> found = RegisterStore(db).Duplicates();
  if (!found) return Failed(found.failure());
  if (json) {
    Json document = Document("register duplicates", db);
    document["duplicates"] = Json::array();
    for (const DuplicateAddress& duplicate : *found) {
      Json sightings = Json::array();
      for (const RegisterSighting& sighting : duplicate.sightings) {
        sightings.push_back(SightingJson(sighting));
      }
      document["duplicates"].push_back({{"mac", duplicate.mac}, {"sightings", sightings}});
    }
    PrintDocument(document);
  } else if (found->empty()) {
    std::printf("No address is recorded by more than one system\n");
  } else {
    std::vector<RegisterSighting> rows;
    for (const DuplicateAddress& duplicate : *found) {
      rows.insert(rows.end(), duplicate.sightings.begin(), duplicate.sightings.end());
    }
    std::fputs(SightingTable(rows).c_str(), stdout);
  }
  return kExitPassed;
}

}  // namespace

// Defines `register` with exactly one required subcommand; the subcommand pointers are kept so
// that Run can tell which one was parsed.
CLI::App* RegisterCommand::Define(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "register",
      "The duplicate MAC address register in PostgreSQL: create its tables, import or export an "
      "XML register, look an address up, list duplicates.");
  command->require_subcommand(1);
  command->add_option("--register", conninfo_,
                      "the register's database (libpq connection string or URI); default: "
                      "LANPROBE_REGISTER");
  command->add_flag("--json", json_, "print a JSON document instead of a table");
  command->footer(kFooter);
  init_ = command->add_subcommand(
      "init", "Create the register's tables and record their version; safe to run again.");
  import_ = command->add_subcommand(
      "import",
      "Add the entries of an XML register (dupmaclist.xml); importing a file again adds nothing.");
  import_->add_option("FILE", file_, "the register file, or - for standard input")->required();
  export_ = command->add_subcommand(
      "export",
      "Print the register as an XML register (dupmaclist.xml), numbered 1.. in recording order.");
  check_ = command->add_subcommand("check",
                                   "Show who recorded an address, when and from which station.");
  check_->add_option("MAC", mac_, "the address: AA-BB-CC-DD-EE-FF, aa:bb:cc:dd:ee:ff, aabbccddeeff")
      ->required();
  duplicates_ = command->add_subcommand(
      "duplicates", "List the addresses recorded by more than one system, with every sighting.");
  // --register and --json may follow the subcommand too.
  for (CLI::App* subcommand : {init_, import_, export_, check_, duplicates_}) {
    subcommand->fallthrough();
  }
  return command;
}

// The order is: pick the parsed subcommand, turn on JSON failure reporting, resolve the database,
// check the MAC or read the import file, and only then connect and dispatch.
int RegisterCommand::Run(CommandContext&) {
  CLI::App* chosen = nullptr;
  for (CLI::App* subcommand : {init_, import_, export_, check_, duplicates_}) {
    if (subcommand->parsed()) chosen = subcommand;
  }
  if (chosen == nullptr) return kExitError;
  if (json_) FailureReport::Instance().Enable("register " + chosen->get_name());

  // --register wins; an empty --register value falls back to LANPROBE_REGISTER, and an empty
  // setting counts as none.
  std::string conninfo = conninfo_;
  if (conninfo.empty()) {
    const char* setting = ReadSetting(Setting::kRegister);
    if (setting != nullptr) conninfo = setting;
  }
  if (conninfo.empty()) {
    ReportProblem("no register database: set LANPROBE_REGISTER or give --register CONNINFO");
    return kExitError;
  }
  // The operator's mistakes are told before connecting.
  std::optional<std::string> mac;
  // For example "aa:bb:cc:dd:ee:ff" or "aabbccddeeff" becomes "AA-BB-CC-DD-EE-FF"; anything else
  // is refused here, without connecting.
  if (chosen == check_) {
    mac = RegisterMacText(mac_);
    if (!mac) {
      ReportProblem("not a MAC address: " + PrintableText(mac_) +
                    " (AA-BB-CC-DD-EE-FF, aa:bb:cc:dd:ee:ff or aabbccddeeff)");
      return kExitError;
    }
  }
  std::vector<RegisterEntry> entries;
  // A bad or missing file ends the command before any connection is opened.
  if (chosen == import_ && !ReadImportFile(file_, entries)) return kExitError;

  // Lives until Run returns, so it covers both the connection and the subcommand's work.
  const CancelOnInterrupt cancel;
  DbResult<std::unique_ptr<DbConnection>> db =
      DbConnection::Open(conninfo, {}, [] { return InterruptHandler::Instance().Interrupted(); });
  if (!db) return Failed(db.failure());
  if (chosen == init_) return Init(**db, json_);
  if (chosen == import_) return Import(**db, file_, entries, json_);
  if (chosen == export_) return Export(**db, json_);
  if (chosen == check_) return Check(**db, *mac, json_);
  return Duplicates(**db, json_);
}

}  // namespace lanprobe::cli
