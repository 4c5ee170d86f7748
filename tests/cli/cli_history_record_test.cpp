// The run history's records as units: what a finished run's record holds, its queue line
// and back, and the filters and times `lanprobe history` and the console take.
#include <gtest/gtest.h>

#include "history/history_filter.h"
#include "history/history_time.h"
#include "history/record_line.h"
#include "history/run_record.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::cli {
namespace {

using testing::ScopedEnv;

// The same instant in milliseconds.
constexpr std::int64_t kMay1 = 1714521600000;  // 2024-05-01T00:00:00Z

TEST(HistoryRecord, AFinishedRunGivesEveryField) {
  ScopedEnv system("LANPROBE_SYSTEM_ID", "SYS-42");
  // eth1 has a lowercase MAC with colons and all four PCI IDs; eth0 has only a MAC.
  const nlohmann::ordered_json id = nlohmann::ordered_json::parse(R"({"devices": [
    {"name": "eth0", "interface": "eno1", "properties": {"MAC_ADDR": "00-11-22-33-44-55"}},
    {"name": "eth1", "interface": "enp3s0", "properties": {"MAC_ADDR": "00:1b:21:0a:0b:0c",
     "VenID": "8086", "DevID": "10D3", "SubVenID": "8086", "SubDevID": "A01F"}}]})");
  FinishedRun run;
  run.request.device = "eth1";
  run.request.test = "speedTest";
  // The parameters keep this order in the record, followed by retries.
  run.request.parameters = {{"speed", "1000"}, {"note", "a \"b\""}};
  run.request.retries = 2;
  run.outcome.verdict = Verdict::kFailed;
  run.outcome.device = "eth1";
  run.outcome.test = "speedTest";
  // A long detail is cut at a character's boundary, and NUL bytes go.
  run.outcome.error = ErrorReport{};
  // 14 bytes including a NUL, which the record drops.
  run.outcome.error->caption = std::string("Speed\0 too low", 14);
  // The cut falls right after the 8191 x, before the two-byte é, so no half character remains.
  run.outcome.error->text = std::string(8191, 'x') + "é and more";
  run.outcome.error->code = "000123";
  run.adapter = AdapterFactsOf(id, "eth1");
  run.started = std::chrono::system_clock::time_point(std::chrono::milliseconds(kMay1 + 5));
  run.duration = std::chrono::milliseconds(1500);

  const HistoryRecord record = MakeRunRecord(run);
  EXPECT_EQ(record.recordId.size(), 36u);
  // 36 characters with '4' at index 14, the version digit of a version 4 UUID; each call makes a
  // new one.
  EXPECT_EQ(record.recordId[14], '4');
  EXPECT_NE(record.recordId, MakeRunRecord(run).recordId);
  EXPECT_FALSE(record.station.empty());
  EXPECT_EQ(record.system, "SYS-42");
  EXPECT_EQ(record.adapter, "eth1");
  EXPECT_EQ(record.kernelName, "enp3s0");
  // The MAC becomes uppercase with dashes.
  EXPECT_EQ(record.mac, "00-1B-21-0A-0B-0C");
  // Vendor:device, then subvendor:subdevice.
  EXPECT_EQ(record.pciIds, "8086:10D3 8086:A01F");
  EXPECT_EQ(record.test, "speedTest");
  EXPECT_EQ(record.parameters, R"({"speed":"1000","note":"a \"b\"","retries":2})");
  EXPECT_EQ(record.verdict, "failed");
  EXPECT_EQ(record.errorCaption, "Speed too low");
  EXPECT_EQ(record.errorDetail, std::string(8191, 'x'));
  EXPECT_EQ(record.errorCode, "000123");
  EXPECT_EQ(record.startedAtMs, kMay1 + 5);
  EXPECT_EQ(record.durationMs, 1500);
  EXPECT_EQ(record.lanprobeVersion, LanprobeVersion());

  // An adapter the identification does not list is known by its name alone.
  const AdapterFacts unknown = AdapterFactsOf(id, "eth9");
  EXPECT_EQ(unknown.name, "eth9");
  EXPECT_EQ(unknown.mac + unknown.pciIds + unknown.kernelName, "");
}

TEST(HistoryRecord, QueueLinesReadBackOrAreRefused) {
  HistoryRecord record;
  record.recordId = "0b8f8f0e-8a4e-4f57-9d41-000000000001";
  // A quote and a newline, both escaped so the line holds no raw newline.
  record.station = "st\"ation\n2";
  record.errorDetail = "tab\there, backslash \\ and <markup>";
  record.parameters = R"({"a":"b"})";
  record.startedAtMs = kMay1;
  record.durationMs = 7;
  const std::string line = RecordLine(record);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(ParseRecordLine(line), record);

  // Bytes that are not UTF-8 become replacement characters: the line still reads back.
  record.errorCaption = "bad \xff byte";
  const auto replaced = ParseRecordLine(RecordLine(record));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->errorCaption, "bad \xEF\xBF\xBD byte");

  // The id's value removed, leaving an empty id.
  std::string noId = line;
  noId.replace(noId.find(record.recordId), record.recordId.size(), "");
  // The replaced spans are exactly "v":1 (5 bytes), "durationMs":7 (14) and "test":"" (9), the
  // last present because the record's test is empty. Each variant is refused: a wrong version, a
  // string duration, a null test.
  const std::string others[] = {
      line.substr(0, line.size() / 2),  // torn
      "",
      "[]",
      "not json",
      noId,
      std::string(line).replace(line.find("\"v\":1"), 5, "\"v\":2"),
      std::string(line).replace(line.find("\"durationMs\":7"), 14, "\"durationMs\":\"7\""),
      std::string(line).replace(line.find("\"test\":\"\""), 9, "\"test\":null"),
  };
  for (const std::string& other : others) EXPECT_FALSE(ParseRecordLine(other)) << other;
}

TEST(HistoryTime, MomentsAndSpans) {
  ScopedEnv zone("TZ", "UTC");
  // Ten days after kMay1; relative spans count back from here.
  const std::int64_t now = kMay1 + 10 * 24 * 3600 * 1000LL;
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  // 02:30 is 9000000 ms; 02:30 at +02:00 is 00:30 UTC; 22:00 at -02 is midnight UTC. Refused:
  // impossible dates, hour 24, an hour without minutes, trailing or leading text, a sign, a
  // missing number, an unknown unit, an overflowing span and empty text.
  const Case cases[] = {
      {"2024-05-01", kMay1},
      {"2024-05-01T00:00:01Z", kMay1 + 1000},
      {"2024-05-01 02:30", kMay1 + 9000000},
      {"2024-05-01T02:30:00+02:00", kMay1 + 1800000},
      {"2024-05-01T02:30:00+0200", kMay1 + 1800000},
      {"2024-04-30T22:00:00-02", kMay1},
      {"2024-05-01T00:00:00.25Z", kMay1 + 250},
      {"2h", now - 2 * 3600 * 1000LL},
      {"90m", now - 90 * 60 * 1000LL},
      {"7d", now - 7 * 24 * 3600 * 1000LL},
      {"1w", now - 7 * 24 * 3600 * 1000LL},
      {"0s", now},
      {"2024-02-30", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-05-01T24:00", std::nullopt},
      {"2024-05-01T10", std::nullopt},
      {"2024-05-01Z1", std::nullopt},
      {"2h ago", std::nullopt},
      {"-2h", std::nullopt},
      {"h", std::nullopt},
      {"2y", std::nullopt},
      {"99999999999999999d", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHistoryTime(c.text, now), c.ms) << c.text;

  // Local time without a zone.
  ScopedEnv berlin("TZ", "Europe/Berlin");
  // Berlin is two hours ahead of UTC in May, so local 02:00 is midnight UTC.
  EXPECT_EQ(ParseHistoryTime("2024-05-01T02:00", now), kMay1);
  EXPECT_EQ(LocalTimeText(kMay1), "2024-05-01 02:00:00");
  // UtcText always gives milliseconds and a Z.
  EXPECT_EQ(UtcText(kMay1 + 5), "2024-05-01T00:00:00.005Z");
}

TEST(HistoryFilterText, FiltersAreCheckedAndSpelledAsTheRecordsSpellThem) {
  ScopedEnv zone("TZ", "UTC");
  struct Case {
    HistoryFilterText text;
    const char* error;  // empty: accepted
  };
  // MACs are accepted with colons, in dotted groups or bare; a short one is refused. Verdicts are
  // checked in any case against three names. Limits run from 1 to the given maximum.
  const Case cases[] = {
      {{.mac = "00:1b:21:0a:0b:0c"}, ""},
      {{.mac = "001B.210A.0B0C"}, ""},
      {{.mac = "00:1b:21"}, "--mac: '00:1b:21' is not a MAC address"},
      {{.verdict = "FAILED"}, ""},
      {{.verdict = "broken"}, "--verdict: 'broken' is none of passed, failed, canceled"},
      {{.since = "2024-05-01", .until = "1d"}, ""},
      {{.since = "yesterday"}, "--since: 'yesterday' is no time"},
      {{.limit = "10"}, ""},
      {{.limit = "0"}, "--limit: '0' is not a number from 1 to 100"},
      {{.limit = "101"}, "--limit: '101' is not a number from 1 to 100"},
      {{.limit = "5x"}, "--limit: '5x'"},
  };
  for (const Case& c : cases) {
    HistoryFilter filter;
    std::string error;
    // now is kMay1, the default limit 20, the maximum 100, and "--" the prefix on each message's
    // option name.
    const bool read = ReadHistoryFilter(c.text, kMay1, 20, 100, "--", filter, error);
    // An empty expected error means the filter must be accepted.
    EXPECT_EQ(read, *c.error == '\0') << error;
    // rfind at 0 checks that the error starts with the expected text; an empty expected text
    // always matches.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  HistoryFilter filter;
  std::string error;
  ASSERT_TRUE(ReadHistoryFilter({.mac = "001b210a0b0c", .verdict = "Passed", .since = "2024-05-01"},
                                kMay1, 20, 100, "", filter, error));
  // The filter holds the records' spelling: uppercase dashed MAC, lowercase verdict.
  EXPECT_EQ(filter.mac, "00-1B-21-0A-0B-0C");
  EXPECT_EQ(filter.verdict, "passed");
  EXPECT_EQ(filter.sinceMs, kMay1);
  // No limit was given, so the default of 20 applies.
  EXPECT_EQ(filter.limit, 20);
}

}  // namespace
}  // namespace lanprobe::cli
