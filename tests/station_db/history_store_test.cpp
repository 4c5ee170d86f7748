// The run history in a real PostgreSQL: nothing stored twice, and the filters.
#include "station_db/history_store.h"

#include <gtest/gtest.h>

#include "station_db/schema.h"
#include "support/postgres/test_database.h"

namespace lanprobe {
namespace {

using testing::FixtureConninfo;
using testing::kNoServer;
using testing::TestSchema;

constexpr std::int64_t kMay1 = 1714521600000;  // 2024-05-01T00:00:00Z
constexpr std::int64_t kHour = 3600 * 1000;

HistoryRecord FinishedRun(std::string id, std::string mac, std::string system, std::string test,
                          std::string verdict, std::int64_t startedAtMs) {
  HistoryRecord r;
  r.recordId = std::move(id);
  r.station = "station-1";
  r.system = std::move(system);
  r.adapter = "eth1";
  r.kernelName = "enp3s0";
  r.mac = std::move(mac);
  r.pciIds = "8086:10d3 8086:a01f";
  r.test = std::move(test);
  r.parameters = "";
  r.verdict = std::move(verdict);
  r.startedAtMs = startedAtMs;
  r.durationMs = 1234;
  r.lanprobeVersion = "8.7.3";
  return r;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto server = FixtureConninfo();
    if (!server) GTEST_SKIP() << kNoServer;
    schema_ = std::make_unique<TestSchema>(*server);
    db_ = schema_->Connect();
    ASSERT_TRUE(db_);
    ASSERT_TRUE(InitHistorySchema(*db_));
    store_ = std::make_unique<HistoryStore>(*db_);
  }

  std::unique_ptr<TestSchema> schema_;
  std::unique_ptr<DbConnection> db_;
  std::unique_ptr<HistoryStore> store_;
};

TEST_F(HistoryStoreTest, RecordsSentAgainAreStoredOnceAndReadBackWhole) {
  HistoryRecord failed = FinishedRun("0b8f8f0e-8a4e-4f57-9d41-000000000001", "00-1B-21-0A-0B-0C",
                                     "S", "dupMacTest", "failed", kMay1 + 123);
  failed.parameters = "count=3 host='x\"; DROP TABLE lanprobe_history; --'";
  failed.errorCaption = "Duplicate mac address found";
  failed.errorDetail = "recorded by \\\\station-2\\ at 'noon'";
  failed.errorCode = "000000";
  const HistoryRecord passed =
      FinishedRun("0b8f8f0e-8a4e-4f57-9d41-000000000002", "00-1B-21-0A-0B-0C", "S", "linkTest",
                  "passed", kMay1 + kHour);

  const auto first = store_->Insert({failed, passed});
  ASSERT_TRUE(first) << first.failure().detail;
  EXPECT_EQ(*first, 2);
  const HistoryRecord later =
      FinishedRun("0b8f8f0e-8a4e-4f57-9d41-000000000003", "00-1B-21-0A-0B-0D", "T", "linkTest",
                  "passed", kMay1 + 2 * kHour);
  const auto again = store_->Insert({passed, later, failed});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 1);

  const auto all = store_->Query({});
  ASSERT_TRUE(all) << all.failure().detail;
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0], later);
  EXPECT_EQ((*all)[1], passed);
  EXPECT_EQ((*all)[2], failed);
}

struct FilterCase {
  const char* name;
  HistoryFilter filter;
  std::vector<std::string> ids;  // newest first
};

TEST_F(HistoryStoreTest, FiltersSelectByAddressSystemTestVerdictAndTime) {
  ASSERT_TRUE(store_->Insert({
      FinishedRun("a", "00-00-00-00-00-01", "S", "linkTest", "passed", kMay1),
      FinishedRun("b", "00-00-00-00-00-01", "S", "dupMacTest", "failed", kMay1 + kHour),
      FinishedRun("c", "00-00-00-00-00-02", "T", "linkTest", "failed", kMay1 + 2 * kHour),
      FinishedRun("d", "00-00-00-00-00-02", "T", "linkTest", "passed", kMay1 + 3 * kHour),
  }));
  const FilterCase cases[] = {
      {"none", {}, {"d", "c", "b", "a"}},
      {"mac", {.mac = "00-00-00-00-00-01"}, {"b", "a"}},
      {"system", {.system = "T"}, {"d", "c"}},
      {"test", {.test = "linkTest"}, {"d", "c", "a"}},
      {"verdict", {.verdict = "failed"}, {"c", "b"}},
      {"since", {.sinceMs = kMay1 + kHour}, {"d", "c", "b"}},
      {"until", {.untilMs = kMay1 + kHour}, {"a"}},
      {"window", {.sinceMs = kMay1 + kHour, .untilMs = kMay1 + 3 * kHour}, {"c", "b"}},
      {"combined", {.system = "T", .test = "linkTest", .verdict = "passed"}, {"d"}},
      {"limit", {.limit = 2}, {"d", "c"}},
      {"quote", {.mac = "' OR ''='"}, {}},
  };
  for (const FilterCase& c : cases) {
    const auto found = store_->Query(c.filter);
    ASSERT_TRUE(found) << c.name << ": " << found.failure().detail;
    std::vector<std::string> ids;
    for (const HistoryRecord& r : *found) ids.push_back(r.recordId);
    EXPECT_EQ(ids, c.ids) << c.name;
  }
}

}  // namespace
}  // namespace lanprobe
