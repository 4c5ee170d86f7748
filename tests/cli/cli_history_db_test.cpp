// lanprobe run and lanprobe history against a real PostgreSQL: every field of a run arrives,
// an outage neither changes nor holds up a run and its records arrive once afterwards, two
// processes drain one queue, a torn or refused line is set aside, and the listing's filters.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "fake_component_install.h"
#include "history/history_queue.h"
#include "history/record_line.h"
#include "history/run_record.h"
#include "station_db/history_store.h"
#include "station_db/schema.h"
#include "support/postgres/test_database.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::testing {
namespace {

using cli::HistoryQueue;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// The system id handed to every run through LANPROBE_SYSTEM_ID; the first test expects the records
// of its runs to carry it.
constexpr const char* kSystem = "SYS-A";
constexpr std::int64_t kMay1 = 1714521600000;  // 2024-05-01T00:00:00Z
// Milliseconds in an hour; the listing test spaces its records one hour apart with it.
constexpr std::int64_t kHour = 3600 * 1000;
// A run that sends to a database which does not answer still ends within this (generous:
// it sends for 3 s at most).
constexpr auto kRunBound = std::chrono::seconds(8);
// The exit status ExpectValid takes to mean the validator could not run at all, in which case its
// result is not checked.
constexpr int kValidatorMissing = 77;

// Wall-clock milliseconds since the epoch, the unit of startedAtMs, so a run's start and end can
// be bracketed against it.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The buffer starts zeroed and gethostname gets one byte less than its size, so the last byte
// stays NUL even if the name is truncated; a run's record is expected to carry this as its
// station.
std::string HostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// Only the id, MAC, system, test, verdict and start vary; the rest is fixed, e.g. durationMs 250,
// which the listing prints as "duration":0.25.
HistoryRecord Made(std::string id, std::string mac, std::string system, std::string test,
                   std::string verdict, std::int64_t startedAtMs) {
  HistoryRecord r;
  r.recordId = std::move(id);
  r.station = "station-2";
  r.system = std::move(system);
  r.adapter = "eth1";
  r.kernelName = "enp3s0";
  r.mac = std::move(mac);
  r.pciIds = "8086:10D3 8086:A01F";
  r.test = std::move(test);
  r.parameters = "{}";
  r.verdict = std::move(verdict);
  r.startedAtMs = startedAtMs;
  r.durationMs = 250;
  r.lanprobeVersion = "8.7.3";
  return r;
}

// A Unix socket that takes connections and never answers: a database that hangs.
class SilentServer {
 public:
  // The socket file is named .s.PGSQL.5432 in a temporary folder, the name a libpq client looks
  // for under host=FOLDER port=5432, so conninfo() points clients at it. Nothing ever calls
  // accept, so a client's connect completes into the listen backlog of 16 and then waits for a
  // reply that never comes.
  SilentServer() {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir_.File(".s.PGSQL.5432");
    // address is value-initialised and at most sizeof sun_path - 1 bytes are copied, so a long
    // path is cut but stays NUL-terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // bound_ is true only if both bind and listen succeeded; the test asserts it before using the
    // server.
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(fd_, 16) == 0;
  }
  ~SilentServer() { ::close(fd_); }
  bool bound() const { return bound_; }
  std::string conninfo() const {
    return "host=" + dir_.path().string() + " port=5432 user=lanprobe dbname=lanprobe";
  }

 private:
  ScopedTempDir dir_;
  int fd_ = -1;
  bool bound_ = false;
};

// Each test gets, in SetUp, a TestSchema of its own on the fixture server with the history tables
// made, plus its own work folder and component install.
class CliHistory : public ::testing::Test {
 protected:
  // conninfo_ starts as the schema's conninfo; tests may overwrite it before a Run to point runs
  // elsewhere.
  void SetUp() override {
    server_ = FixtureConninfo();
    if (!server_) GTEST_SKIP() << kNoServer;
    schema_ = std::make_unique<TestSchema>(*server_);
    db_ = schema_->Connect();
    ASSERT_TRUE(db_);
    // The tables must exist before a run sends; without them lanprobe says the tables are missing,
    // as the last test checks.
    ASSERT_TRUE(InitHistorySchema(*db_));
    conninfo_ = schema_->conninfo();
  }

  // lanprobe beside the stand-in component (or the built one, on the fixture machine).
  CliResult Run(std::vector<std::string> args, bool fake = true) {
    CliRun run;
    if (fake) run.program = install_.Program();
    // -C comes first so every run works in this test's folder, where QueuePath also lies.
    run.args = {"-C", work_.path().string()};
    run.args.insert(run.args.end(), args.begin(), args.end());
    // conninfo_ is read on each call, so changing it between runs retargets the next run; TZ=UTC
    // makes the table's local times equal the records' UTC times.
    run.env = {{"LANPROBE_HISTORY", conninfo_},
               {"LANPROBE_HISTORY_QUEUE", QueuePath()},
               {"LANPROBE_SYSTEM_ID", kSystem},
               {"TZ", "UTC"}};
    return RunLanprobe(std::move(run));
  }

  // Reads back every stored record, newest first, the order the first test relies on when it takes
  // the earlier run from index 1. A failed query is reported and gives an empty list, so the size
  // checks fail instead of the test crashing.
  std::vector<HistoryRecord> Stored() {
    HistoryStore store(*db_);
    auto records = store.Query({.limit = 100000});
    EXPECT_TRUE(records) << records.failure().detail;
    return records ? *records : std::vector<HistoryRecord>{};
  }

  // The documents checked against docs/lanprobe-output.schema.json (skipped without
  // python3-jsonschema).
  void ExpectValid(const std::vector<std::string>& documents) {
    CliRun validate;
    validate.program = "/usr/bin/python3";
    validate.args = {LANPROBE_SOURCE_DIR "/tests/cli/cli_json_validate.py",
                     LANPROBE_SOURCE_DIR "/docs/lanprobe-output.schema.json"};
    // Each document is written as documentN.json in the work folder and passed to the validator
    // after the schema.
    for (std::size_t i = 0; i < documents.size(); ++i) {
      const std::string name = "document" + std::to_string(i) + ".json";
      work_.Write(name, documents[i]);
      validate.args.push_back(work_.File(name));
    }
    const CliResult result = RunLanprobe(std::move(validate));
    if (result.status != kValidatorMissing) {
      EXPECT_EQ(result.status, 0) << result.out << result.err;
    }
  }

  // The queue path the runs get through LANPROBE_HISTORY_QUEUE, so the tests' own HistoryQueue
  // objects see the same file.
  std::string QueuePath() const { return work_.File("state/history-queue.jsonl"); }
  // A new HistoryQueue on each call, so the count always reflects the file as it is now.
  std::size_t Waiting() { return HistoryQueue(QueuePath()).Count(); }

  // Empty when no fixture server is configured, which skips the test.
  std::optional<std::string> server_;
  std::unique_ptr<TestSchema> schema_;
  std::unique_ptr<DbConnection> db_;
  std::string conninfo_;
  FakeComponentInstall install_;
  ScopedTempDir work_;
};

TEST_F(CliHistory, EveryFieldOfAFinishedRunArrives) {
  // before and after bracket both runs, so each record's start and end must fall between them.
  const std::int64_t before = NowMs();
  // The built component on the fixture machine: an adapter with its kernel name and PCI IDs,
  // and a test that fails with an error at once.
  const CliResult failed = Run({"--factory", "run", "eth0", "MACBadAddrTest"}, false);
  // A failed test ends lanprobe with status 1.
  EXPECT_EQ(failed.status, 1) << failed.err;
  const CliResult passed =
      Run({"run", "eth0", "passTest", "count=3", "note=<b>\"x\"</b>", "--retries", "2"});
  EXPECT_EQ(passed.status, 0) << passed.err;
  const std::int64_t after = NowMs();

  const std::vector<HistoryRecord> stored = Stored();
  // One record per run; newest first, so the failed run, which ran first, is at index 1.
  ASSERT_EQ(stored.size(), 2u);
  const HistoryRecord& bad = stored[1];
  // 36 characters, the length of a UUID in text form.
  EXPECT_EQ(bad.recordId.size(), 36u);
  EXPECT_EQ(bad.station, HostName());
  EXPECT_EQ(bad.system, kSystem);
  EXPECT_EQ(bad.adapter, "eth0");
  EXPECT_EQ(bad.kernelName, "eno1");
  EXPECT_EQ(bad.mac, "3C-97-0E-11-22-33");
  EXPECT_EQ(bad.pciIds, "8086:1502 17AA:21F3");
  EXPECT_EQ(bad.test, "MACBadAddrTest");
  EXPECT_EQ(bad.parameters, "{}");
  EXPECT_EQ(bad.verdict, "failed");
  EXPECT_EQ(bad.errorCaption, "File not found");
  EXPECT_THAT(bad.errorDetail, HasSubstr("mallist.xml"));
  // The fixture component's error code as the record keeps it, as text.
  EXPECT_EQ(bad.errorCode, "000000");
  EXPECT_GE(bad.startedAtMs, before);
  EXPECT_LE(bad.startedAtMs + bad.durationMs, after);
  EXPECT_EQ(bad.lanprobeVersion, cli::LanprobeVersion());

  const HistoryRecord& good = stored[0];
  EXPECT_EQ(good.mac, "00-11-22-33-44-55");
  EXPECT_EQ(good.test, "passTest");
  EXPECT_EQ(good.verdict, "passed");
  EXPECT_EQ(good.parameters, R"({"count":"3","note":"<b>\"x\"</b>","retries":2})");
  // The three error fields concatenated are empty only if each of them is empty.
  EXPECT_EQ(good.errorCaption + good.errorDetail + good.errorCode, "");
  EXPECT_GE(good.startedAtMs, bad.startedAtMs);
  // Both records went straight to the database, so nothing waits in the queue.
  EXPECT_EQ(Waiting(), 0u);
}

// The server gone (paused, its socket removed) or hanging (a socket that never answers):
// runs end as they would without a history, within the send's bound, and their records
// wait; once the server is back the next run sends them, each once.
TEST_F(CliHistory, AnOutageNeitherChangesNorHoldsUpARunAndItsRecordsArriveOnceAfterwards) {
  // A server of this test's own, so it can be paused and resumed without disturbing the shared
  // one.
  PrivateServer own(LANPROBE_POSTGRES_SCRIPT);
  ASSERT_TRUE(own.started());
  {
    auto connection = DbConnection::Open(own.conninfo());
    ASSERT_TRUE(connection);
    // The connection closes at the end of the block, before the server is paused.
    ASSERT_TRUE(InitHistorySchema(**connection));
  }
  SilentServer silent;
  ASSERT_TRUE(silent.bound());
  ASSERT_TRUE(own.Pause());

  // One outage: how it is labelled in messages, where runs send to, which test runs, the expected
  // exit status and what stderr must say about the cause.
  struct Case {
    const char* outage;
    std::string conninfo;
    const char* test;
    int status;
    const char* told;
  };
  const Case cases[] = {
      {"stopped", own.conninfo(), "passTest", 0, "Could not connect to the database"},
      {"stopped", own.conninfo(), "failTest", 1, "Could not connect to the database"},
      {"hanging", silent.conninfo(), "passTest", 0, "The database did not answer in time"},
  };
  // Each outage run leaves one more record waiting, so the message it prints counts 1, 2, then 3
  // records.
  std::size_t runs = 0;
  for (const Case& c : cases) {
    conninfo_ = c.conninfo;
    const auto began = Clock::now();
    const CliResult result = Run({"run", "eth0", c.test});
    // Bounded by kRunBound even against the silent server.
    EXPECT_LT(Clock::now() - began, kRunBound) << c.outage;
    // The exit status is the test's own (0 for passTest, 1 for failTest), as it would be without a
    // history.
    EXPECT_EQ(result.status, c.status) << c.outage << result.err;
    EXPECT_THAT(result.out, HasSubstr(std::string("eth0 ") + c.test)) << c.outage;
    EXPECT_THAT(result.err, HasSubstr(std::to_string(++runs) + " record(s) wait in " + QueuePath() +
                                      " (the next run or lanprobe serve sends them)"))
        << c.outage;
    EXPECT_THAT(result.err, HasSubstr(c.told)) << c.outage;
  }
  EXPECT_EQ(Waiting(), runs);

  ASSERT_TRUE(own.Resume());
  conninfo_ = own.conninfo();
  // The first run after the resume sends the three waiting records and its own; the second sends
  // only its own. Neither says anything about the history.
  for (int again = 0; again < 2; ++again) {
    const CliResult result = Run({"run", "eth0", "passTest"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, Not(HasSubstr("history")));
  }
  EXPECT_EQ(Waiting(), 0u);
  auto connection = DbConnection::Open(own.conninfo());
  ASSERT_TRUE(connection);
  auto counted = (*connection)
                     ->Execute(
                         "SELECT count(*), count(DISTINCT record_id), count(*) FILTER (WHERE "
                         "verdict = 'failed')"
                         " FROM lanprobe_history");
  ASSERT_TRUE(counted);
  // 5 rows = 3 queued + 2 later runs; 5 distinct ids means none arrived twice; the 1 failed row is
  // the failTest run. The counts come back as text.
  EXPECT_EQ(counted->rows.at(0), (std::vector<DbValue>{"5", "5", "1"}));
}

TEST_F(CliHistory, TwoProcessesDrainingOneQueueStoreEveryRecordOnce) {
  HistoryQueue queue(QueuePath());
  std::set<std::string> ids;
  // 1500 records wait before either run starts; their start times differ by 1 ms each.
  for (int i = 0; i < 1500; ++i) {
    HistoryRecord record =
        Made(cli::NewRecordId(), "00-00-00-00-00-01", "S", "linkTest", "passed", kMay1 + i);
    ids.insert(record.recordId);
    ASSERT_EQ(queue.Append(cli::RecordLine(record)).status, cli::AppendStatus::kAppended);
  }
  CliResult results[2];
  // Both runs start at once, so both drain the same queue at the same time.
  std::thread first([&] { results[0] = Run({"run", "eth0", "passTest"}); });
  std::thread second([&] { results[1] = Run({"run", "eth0", "failTest"}); });
  first.join();
  second.join();
  EXPECT_EQ(results[0].status, 0) << results[0].err;
  EXPECT_EQ(results[1].status, 1) << results[1].err;
  for (const CliResult& result : results) EXPECT_THAT(result.err, Not(HasSubstr("history")));

  std::set<std::string> stored;
  for (const HistoryRecord& record : Stored()) {
    EXPECT_TRUE(stored.insert(record.recordId).second) << record.recordId;
  }
  // The queued ids plus the two runs' own records, each once, since a duplicate id would already
  // have failed the insert check above.
  EXPECT_EQ(stored.size(), ids.size() + 2);
  for (const std::string& id : ids) EXPECT_EQ(stored.count(id), 1u) << id;
  EXPECT_EQ(Waiting(), 0u);
  // Nothing was refused, so no set-aside file was made.
  EXPECT_FALSE(std::filesystem::exists(queue.setAsidePath()));
}

TEST_F(CliHistory, TornAndRefusedLinesAreSetAsideAndTheRestSent) {
  HistoryQueue queue(QueuePath());
  const HistoryRecord kept = Made("kept-1", "00-00-00-00-00-01", "S", "linkTest", "passed", kMay1);
  HistoryRecord nul = Made("nul-1", "00-00-00-00-00-01", "S", "linkTest", "passed", kMay1);
  // A NUL byte inside the detail, a record the database refuses for good.
  nul.errorDetail = std::string("a\0b", 3);
  HistoryRecord outOfRange = Made("far-1", "00-00-00-00-00-01", "S", "linkTest", "passed", 0);
  // A start time far out of range, also refused by the database.
  outOfRange.startedAtMs = std::numeric_limits<std::int64_t>::max() / 2;
  const HistoryRecord later = Made("kept-2", "00-00-00-00-00-02", "S", "linkTest", "failed", kMay1);
  // The first 40 bytes of a good line with no newline after it.
  const std::string torn = cli::RecordLine(later).substr(0, 40);
  for (const HistoryRecord& record : {kept, nul, outOfRange, later}) {
    ASSERT_EQ(queue.Append(cli::RecordLine(record)).status, cli::AppendStatus::kAppended);
  }
  // What a crash in the middle of an append leaves.
  {
    // Raw bytes appended past the queue's own Append, so the torn line is the file's last and has
    // no newline.
    std::ofstream out(QueuePath(), std::ios::app | std::ios::binary);
    out << torn;
  }

  const CliResult result = Run({"run", "eth0", "passTest"});
  EXPECT_EQ(result.status, 0) << result.err;
  // 3 = the torn line (unreadable) + the NUL and out-of-range records (refused).
  EXPECT_THAT(result.err, HasSubstr("history: set aside 3 line(s) in " + queue.setAsidePath() +
                                    ": 1 unreadable (a crash while a record was written leaves "
                                    "one); 2 refused for good by the database"));
  std::set<std::string> stored;
  for (const HistoryRecord& record : Stored()) stored.insert(record.recordId);
  // kept-1, kept-2 and the run's own record.
  EXPECT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored.count("kept-1") + stored.count("kept-2"), 2u);
  EXPECT_EQ(Waiting(), 0u);
  std::ifstream aside(queue.setAsidePath());
  std::set<std::string> lines;
  for (std::string line; std::getline(aside, line);) lines.insert(line);
  // The set-aside file holds exactly those three lines, as they were queued.
  EXPECT_EQ(lines,
            (std::set<std::string>{torn, cli::RecordLine(nul), cli::RecordLine(outOfRange)}));

  // Once set aside, they hold nothing up any more.
  const CliResult next = Run({"run", "eth0", "passTest"});
  EXPECT_THAT(next.err, Not(HasSubstr("history")));
  // One more: the new run's own record.
  EXPECT_EQ(Stored().size(), 4u);
}

TEST_F(CliHistory, HistoryListsFiltersAndPrintsItsDocument) {
  HistoryStore store(*db_);
  HistoryRecord markup =
      Made("e", "00-00-00-00-00-02", "T", "dupMacTest", "failed", kMay1 + 4 * kHour);
  // An escape sequence and markup in the caption, to see how each output form carries them.
  markup.errorCaption = "Duplicate\x1b[2J <b>mac</b>";
  ASSERT_TRUE(store.Insert({
      Made("a", "00-00-00-00-00-01", "S", "linkTest", "passed", kMay1),
      Made("b", "00-00-00-00-00-01", "S", "dupMacTest", "failed", kMay1 + kHour),
      Made("c", "00-00-00-00-00-02", "T", "linkTest", "failed", kMay1 + 2 * kHour),
      Made("d", "00-00-00-00-00-02", "T", "linkTest", "passed", kMay1 + 3 * kHour),
      markup,
  }));
  struct Case {
    std::vector<std::string> filters;
    std::vector<std::string> ids;  // newest first
  };
  // Colons match the records' dashed MAC; verdict matches in any case; --since is inclusive and
  // --until exclusive, so 01:00 to 03:00 gives c (02:00) and b (01:00) but not d (03:00); a
  // zoneless time is local, UTC here; "1h" counts back from now, later than every record.
  const Case cases[] = {
      {{}, {"e", "d", "c", "b", "a"}},
      {{"--mac", "00:00:00:00:00:01"}, {"b", "a"}},
      {{"--system", "T", "--test", "linkTest"}, {"d", "c"}},
      {{"--verdict", "FAILED"}, {"e", "c", "b"}},
      {{"--since", "2024-05-01T01:00Z", "--until", "2024-05-01T03:00:00+00:00"}, {"c", "b"}},
      {{"--since", "2024-05-01 02:00"}, {"e", "d", "c"}},
      {{"--limit", "2"}, {"e", "d"}},
      {{"--since", "1h"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"history", "--json"};
    args.insert(args.end(), c.filters.begin(), c.filters.end());
    const CliResult result = Run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto document = nlohmann::json::parse(result.out);
    std::vector<std::string> ids;
    for (const auto& record : document.at("records")) ids.push_back(record.at("recordId"));
    EXPECT_EQ(ids, c.ids) << ::testing::PrintToString(c.filters);
  }

  const CliResult all = Run({"history", "--json", "--limit", "1"});
  // "none" is no number: status 2, and with --json its output is a failure document that must
  // validate too.
  const CliResult failure = Run({"history", "--json", "--limit", "none"});
  EXPECT_EQ(failure.status, 2);
  ExpectValid({Run({"history", "--json"}).out, failure.out});
  const auto first = nlohmann::json::parse(all.out).at("records").at(0);
  // nlohmann::json sorts object keys, so comparing dumps ignores both key order and whitespace.
  // started is UTC with milliseconds, duration is in seconds (250 ms gives 0.25), interface is the
  // kernel name, and the empty error fields still appear.
  EXPECT_EQ(first.dump(), nlohmann::json::parse(R"({"recordId":"e",
      "started":"2024-05-01T04:00:00.000Z","duration":0.25,"station":"station-2","system":"T",
      "adapter":"eth1","interface":"enp3s0","mac":"00-00-00-00-00-02",
      "pciIds":"8086:10D3 8086:A01F","test":"dupMacTest","parameters":{},"verdict":"failed",
      "error":{"caption":"Duplicate\u001b[2J <b>mac</b>","detail":"","code":""},
      "lanprobeVersion":"8.7.3"})")
                              .dump());

  // The table in local time (TZ=UTC here); another station's control characters reach the
  // terminal as text.
  const CliResult table = Run({"history", "--test", "dupMacTest"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_THAT(table.out, HasSubstr("STARTED              STATION    SYSTEM  ADAPTER"));
  EXPECT_THAT(table.out, HasSubstr("2024-05-01 04:00:00  station-2  T       eth1"));
  // The ESC byte is printed as the text \x1B.
  EXPECT_THAT(table.out, HasSubstr("Duplicate\\x1B[2J <b>mac</b>"));
  EXPECT_THAT(table.out, Not(HasSubstr("\x1b")));
  // A listing with no match prints this one line and nothing else.
  EXPECT_EQ(Run({"history", "--system", "nobody"}).out, "no recorded runs match\n");
}

TEST_F(CliHistory, HistoryFailuresSayWhyAndNeverShowThePassword) {
  // A schema without the history tables.
  TestSchema empty(*server_);
  // The fixture's role with a password: the login is refused, whatever the password.
  const std::string secret = "s3cr3t-pass";
  const std::string withPassword = *server_ + " user=lanprobe_password password=" + secret;
  struct Case {
    std::string conninfo;
    std::vector<std::string> args;
    const char* told;
  };
  // Every case ends with status 2. An empty conninfo means no history is configured. The --limit
  // maximum here is 10000.
  const Case cases[] = {
      {"", {"history"}, "no history database: give lanprobe --history CONNINFO or set"},
      {conninfo_, {"history", "--mac", "00:11"}, "--mac: '00:11' is not a MAC address"},
      {conninfo_, {"history", "--since", "last week"}, "--since: 'last week' is no time"},
      {conninfo_, {"history", "--limit", "0"}, "--limit: '0' is not a number from 1 to 10000"},
      {empty.conninfo(), {"history"}, "the history tables are missing: run lanprobe history init"},
      {withPassword, {"history"}, "password=***"},
      {withPassword, {"history", "init"}, "password=***"},
  };
  for (const Case& c : cases) {
    conninfo_ = c.conninfo;
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.status, 2) << c.told;
    EXPECT_THAT(result.err, HasSubstr(c.told));
    // The password appears on neither stream.
    EXPECT_THAT(result.err + result.out, Not(HasSubstr(secret)));
  }
  // The same through --history, and with --json a failure document.
  conninfo_ = "";
  const CliResult json = Run({"--history", withPassword, "history", "--json"});
  EXPECT_EQ(json.status, 2);
  EXPECT_THAT(json.out, HasSubstr(R"("command": "history")"));
  EXPECT_THAT(json.out + json.err, Not(HasSubstr(secret)));

  // init makes the tables (again, harmlessly), and the listing works.
  conninfo_ = empty.conninfo();
  // Running init twice succeeds both times, so it can be repeated over existing tables.
  for (int again = 0; again < 2; ++again) {
    const CliResult init = Run({"history", "init"});
    EXPECT_EQ(init.status, 0) << init.err;
    EXPECT_THAT(init.out, HasSubstr("the history tables are ready in"));
  }
  EXPECT_EQ(Run({"history"}).status, 0);
}

}  // namespace
}  // namespace lanprobe::testing
