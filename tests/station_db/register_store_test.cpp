// The register in a real PostgreSQL: the rule, stations racing, outages, cancels, import and
// export, and the reports.
#include "station_db/register_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "station_db/db_transaction.h"
#include "station_db/schema.h"
#include "support/postgres/test_database.h"

namespace lanprobe {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::FixtureConninfo;
using testing::kNoServer;
using testing::TestSchema;

constexpr RecordVerdict kRecorded = RecordVerdict::kRecorded;
constexpr RecordVerdict kKnown = RecordVerdict::kKnown;
constexpr RecordVerdict kDuplicate = RecordVerdict::kDuplicate;

class RegisterStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto server = FixtureConninfo();
    if (!server) GTEST_SKIP() << kNoServer;
    schema_ = std::make_unique<TestSchema>(*server);
    db_ = schema_->Connect();
    ASSERT_TRUE(db_);
    const DbStatus made = InitRegisterSchema(*db_);
    ASSERT_TRUE(made) << made.failure().detail;
    store_ = std::make_unique<RegisterStore>(*db_);
  }

  RecordVerdict Record(const std::string& mac, const std::string& system) {
    const auto outcome = store_->Record(mac, system, "station-1");
    EXPECT_TRUE(outcome) << outcome.failure().detail;
    return outcome ? outcome->verdict : kRecorded;
  }

  std::unique_ptr<TestSchema> schema_;
  std::unique_ptr<DbConnection> db_;
  std::unique_ptr<RegisterStore> store_;
};

struct RuleCase {
  const char* name;
  std::vector<std::string> imported;  // systems of the entries already there ("": none)
  std::vector<std::pair<std::string, RecordVerdict>> records;  // in order
};

TEST_F(RegisterStoreTest, RecordsFollowTheRuleForNewAndOldRegistersAndReRuns) {
  const RuleCase cases[] = {
      {"new address",
       {},
       {{"S", kRecorded}, {"S", kKnown}, {"T", kDuplicate}, {"T", kDuplicate}, {"S", kKnown}}},
      {"recorded by this system", {"S"}, {{"S", kKnown}, {"T", kDuplicate}}},
      {"one old entry", {""}, {{"S", kKnown}, {"T", kKnown}, {"", kKnown}}},
      {"two old entries", {"", ""}, {{"S", kDuplicate}, {"", kDuplicate}}},
      {"old entry and this system", {"", "S"}, {{"S", kKnown}, {"T", kDuplicate}}},
      {"no identity", {}, {{"", kRecorded}, {"", kKnown}, {"S", kKnown}}},
      {"no identity after a system", {"S"}, {{"", kKnown}}},
      {"no identity after two systems", {"S", "T"}, {{"", kDuplicate}}},
  };
  int n = 0;
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    char mac[32];
    std::snprintf(mac, sizeof mac, "02-00-00-00-00-%02X", ++n);
    std::vector<RegisterEntry> entries;
    for (const std::string& system : c.imported) entries.push_back({mac, system});
    ASSERT_TRUE(store_->Import(entries));
    for (const auto& [system, verdict] : c.records) {
      EXPECT_EQ(Record(mac, system), verdict) << "system \"" << system << "\"";
    }
  }
}

TEST_F(RegisterStoreTest, RefusedSystemsAreKeptOnceAndReportedWithTheOldDuplicates) {
  Record("02-00-00-00-00-01", "S");
  Record("02-00-00-00-00-01", "T");
  Record("02-00-00-00-00-01", "T");
  Record("02-00-00-00-00-01", "U");
  ASSERT_TRUE(store_->Import({{"02-00-00-00-00-02", ""},
                              {"02-00-00-00-00-02", ""},
                              {"02-00-00-00-00-03", ""},
                              {"02-00-00-00-00-03", "S"}}));
  Record("02-00-00-00-00-04", "S");

  const auto seen = store_->Check("02-00-00-00-00-01");
  ASSERT_TRUE(seen);
  ASSERT_EQ(seen->size(), 3u);
  EXPECT_EQ((*seen)[0].system, "S");
  EXPECT_TRUE((*seen)[0].accepted);
  EXPECT_EQ((*seen)[0].station, "station-1");
  EXPECT_EQ((*seen)[0].recordedAt.size(), 24u) << (*seen)[0].recordedAt;
  EXPECT_EQ((*seen)[1].system, "T");
  EXPECT_FALSE((*seen)[1].accepted);
  EXPECT_EQ((*seen)[2].system, "U");
  EXPECT_TRUE(store_->Check("02-00-00-00-00-09")->empty());

  const auto duplicates = store_->Duplicates();
  ASSERT_TRUE(duplicates);
  ASSERT_EQ(duplicates->size(), 2u);
  EXPECT_EQ((*duplicates)[0].mac, "02-00-00-00-00-01");
  EXPECT_EQ((*duplicates)[0].sightings.size(), 3u);
  EXPECT_EQ((*duplicates)[1].mac, "02-00-00-00-00-02");
  EXPECT_TRUE((*duplicates)[1].sightings[0].imported);
}

TEST_F(RegisterStoreTest, ImportingTwiceIsImportingOnceAndExportGivesTheEntriesBack) {
  // Old duplicates, systems, and texts that would break SQL if they were not parameters.
  const std::vector<RegisterEntry> file = {
      {"02-00-00-00-00-01", ""},
      {"02-00-00-00-00-02", "4c4c4544-0042-3510-8052-b4c04f4e4d32"},
      {"02-00-00-00-00-01", ""},
      {"02-00-00-00-00-03", "it's \"quoted\" \\ {a,b} NULL"},
      {"02-00-00-00-00-04", "x'); DELETE FROM lanprobe_register; --"},
      {"02-00-00-00-00-02", "4c4c4544-0042-3510-8052-b4c04f4e4d32"},
  };
  const auto first = store_->Import(file);
  ASSERT_TRUE(first) << first.failure().detail;
  EXPECT_EQ(first->added, 5);
  EXPECT_EQ(first->present, 1);
  const auto second = store_->Import(file);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->added, 0);

  std::vector<IndexedRegisterEntry> exported;
  ASSERT_TRUE(store_->Export([&](const IndexedRegisterEntry& e) { exported.push_back(e); }));
  ASSERT_EQ(exported.size(), 5u);
  const std::size_t kept[] = {0, 1, 2, 3, 4};
  for (std::size_t i = 0; i < exported.size(); ++i) {
    EXPECT_EQ(exported[i].index, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(exported[i].mac, file[kept[i]].mac);
    EXPECT_EQ(exported[i].system, file[kept[i]].system);
  }
  // The old duplicate stays one.
  EXPECT_EQ(Record("02-00-00-00-00-01", "S"), kDuplicate);
}

TEST_F(RegisterStoreTest, ExportPagesThroughALargeRegisterInOrder) {
  std::vector<RegisterEntry> file;
  for (int i = 0; i < 12000; ++i) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "02-00-00-00-%02X-%02X", i / 256, i % 256);
    file.push_back({mac, i % 3 == 0 ? "" : "S" + std::to_string(i % 7)});
  }
  ASSERT_TRUE(store_->Import(file));
  std::size_t count = 0;
  bool inOrder = true;
  ASSERT_TRUE(store_->Export([&](const IndexedRegisterEntry& e) {
    inOrder = inOrder && e.index == static_cast<std::int64_t>(count + 1) &&
              e.mac == file[count].mac && e.system == file[count].system;
    ++count;
  }));
  EXPECT_EQ(count, file.size());
  EXPECT_TRUE(inOrder);
}

TEST_F(RegisterStoreTest, ValuesAreStoredVerbatim) {
  const std::string odd[] = {"it's", "say \"hi\" \\n", "'); DROP TABLE lanprobe_register; --", "$1",
                             "\xc3\xa9t\xc3\xa9"};
  for (const std::string& text : odd) {
    const auto outcome = store_->Record("mac " + text, "system " + text, "station " + text);
    ASSERT_TRUE(outcome) << outcome.failure().detail;
    EXPECT_EQ(outcome->verdict, kRecorded);
    const auto seen = store_->Check("mac " + text);
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->front().system, "system " + text);
    EXPECT_EQ(seen->front().station, "station " + text);
  }
}

TEST_F(RegisterStoreTest, ACancelEndsAWaitForALockedAddressAndRecordsNothing) {
  const std::string mac = "02-00-00-00-00-01";
  // Another station holds the address's lock in an open transaction.
  auto holder = schema_->Connect();
  ASSERT_TRUE(holder);
  ASSERT_TRUE(holder->Execute("BEGIN"));
  ASSERT_TRUE(holder->Execute("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", {mac}));

  const auto start = Clock::now();
  db_->SetCancelCheck([start] { return Clock::now() - start > 300ms; });
  const auto canceled = store_->Record(mac, "S", "station-1");
  ASSERT_FALSE(canceled);
  EXPECT_EQ(canceled.failure().kind, DbFailureKind::kCanceled);
  EXPECT_LT(Clock::now() - start, 5s);

  db_->SetCancelCheck({});
  ASSERT_TRUE(holder->Execute("COMMIT"));
  EXPECT_EQ(Record(mac, "T"), kRecorded);
  EXPECT_EQ(store_->Check(mac)->size(), 1u);
}

struct SchemaCase {
  const char* tables;
  DbStatus (*init)(DbConnection&);
  DbStatus (*check)(DbConnection&);
  const char* command;
};

TEST(StationSchema, AMissingOrOtherSchemaNamesTheCommandOrTheMismatch) {
  const auto server = FixtureConninfo();
  if (!server) GTEST_SKIP() << kNoServer;
  const SchemaCase cases[] = {
      {"register", InitRegisterSchema, CheckRegisterSchema, "missing: run lanprobe register init"},
      {"history", InitHistorySchema, CheckHistorySchema, "missing: run lanprobe history init"},
  };
  for (const SchemaCase& c : cases) {
    SCOPED_TRACE(c.tables);
    TestSchema schema(*server);
    auto db = schema.Connect();
    ASSERT_TRUE(db);
    DbStatus checked = c.check(*db);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.failure().kind, DbFailureKind::kSchema);
    EXPECT_NE(checked.failure().detail.find(c.command), std::string::npos)
        << checked.failure().detail;

    ASSERT_TRUE(c.init(*db));
    ASSERT_TRUE(c.init(*db));
    EXPECT_TRUE(c.check(*db));

    ASSERT_TRUE(db->Execute("UPDATE lanprobe_schema SET version = 99 WHERE name = $1",
                            {std::string(c.tables)}));
    for (const DbStatus& answer : {c.check(*db), c.init(*db)}) {
      ASSERT_FALSE(answer);
      EXPECT_NE(answer.failure().detail.find("version mismatch"), std::string::npos)
          << answer.failure().detail;
    }
  }
  // The register's operations check before they act.
  TestSchema empty(*server);
  auto db = empty.Connect();
  ASSERT_TRUE(db);
  const auto recorded = RegisterStore(*db).Record("02-00-00-00-00-01", "S", "station-1");
  ASSERT_FALSE(recorded);
  EXPECT_NE(recorded.failure().detail.find("missing: run lanprobe register init"),
            std::string::npos);
}

TEST(RegisterOutage, AStoppedServerFailsEveryRecordAndARestartedOneRecordsAgain) {
  if (!FixtureConninfo()) GTEST_SKIP() << kNoServer;
  testing::PrivateServer server(LANPROBE_POSTGRES_SCRIPT);
  ASSERT_TRUE(server.started());
  auto db = DbConnection::Open(server.conninfo());
  ASSERT_TRUE(db) << db.failure().detail;
  ASSERT_TRUE(InitRegisterSchema(**db));
  RegisterStore store(**db);
  ASSERT_EQ(store.Record("02-00-00-00-00-01", "S", "station-1")->verdict, kRecorded);

  ASSERT_TRUE(server.Pause());
  const auto during = store.Record("02-00-00-00-00-02", "S", "station-1");
  ASSERT_FALSE(during);
  EXPECT_EQ(during.failure().kind, DbFailureKind::kLost);
  EXPECT_TRUE((*db)->broken());
  EXPECT_FALSE(store.Record("02-00-00-00-00-02", "S", "station-1"));
  const auto reopened = DbConnection::Open(server.conninfo(), {.connect = 2s});
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.failure().kind, DbFailureKind::kUnreachable);

  ASSERT_TRUE(server.Resume());
  auto again = DbConnection::Open(server.conninfo());
  ASSERT_TRUE(again) << again.failure().detail;
  RegisterStore after(**again);
  const auto recorded = after.Record("02-00-00-00-00-02", "S", "station-1");
  ASSERT_TRUE(recorded) << recorded.failure().detail;
  EXPECT_EQ(recorded->verdict, kRecorded);
  EXPECT_EQ(after.Record("02-00-00-00-00-01", "T", "station-1")->verdict, kDuplicate);
}

// Eight stations record 250 addresses each at once; every neighbour pair shares five, which
// both record at the same point of their runs.
constexpr int kStations = 8;
constexpr int kPerStation = 250;
constexpr int kSharedPerPair = 5;

std::string SharedMac(int pair, int k) {
  char mac[32];
  std::snprintf(mac, sizeof mac, "02-00-01-%02X-00-%02X", pair, k);
  return mac;
}

std::vector<std::string> StationAddresses(int station) {
  std::vector<std::string> macs;
  int own = 0;
  const int previous = (station + kStations - 1) % kStations;
  for (int n = 0; n < kPerStation; ++n) {
    const int slot = n % 25;
    const int k = n / 25;
    if (k < kSharedPerPair && slot == (station % 2) * 12) {
      macs.push_back(SharedMac(station, k));
    } else if (k < kSharedPerPair && slot == (previous % 2) * 12) {
      macs.push_back(SharedMac(previous, k));
    } else {
      char mac[32];
      std::snprintf(mac, sizeof mac, "02-00-02-%02X-%02X-%02X", station, own / 256, own % 256);
      macs.push_back(mac);
      ++own;
    }
  }
  return macs;
}

// A station's run: waits for the start, records its addresses, and exits with the number of
// duplicates it was told about (255 for any failure).
int RunStation(const std::string& conninfo, int station, int start) {
  auto db = DbConnection::Open(conninfo);
  if (!db) return 255;
  RegisterStore store(**db);
  char go = 0;
  if (::read(start, &go, 1) < 0) return 255;
  int duplicates = 0;
  for (const std::string& mac : StationAddresses(station)) {
    const auto outcome = store.Record(mac, "system-" + std::to_string(station), "station");
    if (!outcome || outcome->verdict == kKnown) return 255;
    if (outcome->verdict == kDuplicate) ++duplicates;
  }
  return duplicates;
}

TEST_F(RegisterStoreTest, EightStationsAtOnceFindExactlyTheSharedAddressesAndLoseNoEntry) {
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int station = 0; station < kStations; ++station) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(start[1]);
      ::_exit(RunStation(schema_->conninfo(), station, start[0]));
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);  // every station starts now

  int duplicates = 0;
  const auto deadline = Clock::now() + 120s;
  for (const pid_t child : children) {
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    if (done == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 255) << "station failed";
    duplicates += WEXITSTATUS(status);
  }
  EXPECT_EQ(duplicates, kStations * kSharedPerPair);

  const auto counts = db_->Execute(
      "SELECT count(*) FILTER (WHERE accepted), count(*) FILTER (WHERE NOT accepted),"
      " count(DISTINCT mac) FROM lanprobe_register");
  ASSERT_TRUE(counts);
  const int distinct = kStations * (kPerStation - 2 * kSharedPerPair) + kStations * kSharedPerPair;
  EXPECT_EQ(counts->rows.at(0).at(0), std::to_string(distinct));
  EXPECT_EQ(counts->rows.at(0).at(1), std::to_string(kStations * kSharedPerPair));
  EXPECT_EQ(counts->rows.at(0).at(2), std::to_string(distinct));

  const auto reported = store_->Duplicates();
  ASSERT_TRUE(reported);
  std::set<std::string> expected;
  for (int pair = 0; pair < kStations; ++pair) {
    for (int k = 0; k < kSharedPerPair; ++k) expected.insert(SharedMac(pair, k));
  }
  std::set<std::string> found;
  for (const DuplicateAddress& d : *reported) {
    found.insert(d.mac);
    EXPECT_EQ(d.sightings.size(), 2u) << d.mac;
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace lanprobe
