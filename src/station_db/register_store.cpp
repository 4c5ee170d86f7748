// The duplicate MAC address register in PostgreSQL.
#include "station_db/register_store.h"

#include <cstdlib>
#include <unordered_map>

#include "station_db/db_transaction.h"
#include "station_db/schema.h"
#include "station_db/sql_array.h"

namespace lanprobe {
namespace {

// The columns of a RegisterSighting, in SightingOf's order.
constexpr const char* kSightingColumns =
    "mac, system_id, station,"
    " to_char(recorded_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'),"
    " accepted, imported";

// Entries per import statement and per export page: each stays far within a statement's
// time limit.
constexpr std::size_t kBatch = 5000;

RegisterSighting SightingOf(const std::vector<DbValue>& row) {
  RegisterSighting sighting;
  sighting.mac = row.at(0).value_or("");
  sighting.system = row.at(1).value_or("");
  sighting.station = row.at(2).value_or("");
  sighting.recordedAt = row.at(3).value_or("");
  sighting.accepted = row.at(4) == "t";
  sighting.imported = row.at(5) == "t";
  return sighting;
}

DbValue SystemValue(const std::string& system) {
  return system.empty() ? DbValue{} : DbValue{system};
}

}  // namespace

DbStatus RegisterStore::EnsureSchema() {
  if (schemaChecked_) return DbDone{};
  DbStatus checked = CheckRegisterSchema(connection_);
  schemaChecked_ = checked.ok();
  return checked;
}

DbResult<RecordOutcome> RegisterStore::Record(const std::string& mac, const std::string& system,
                                              const std::string& station) {
  if (DbStatus schema = EnsureSchema(); !schema) return schema.failure();
  RecordOutcome outcome;
  DbStatus done = RunInTransaction(connection_, [&]() -> DbStatus {
    // An import holds the table against writers; wait for it before reading.
    if (auto locked = connection_.Execute("LOCK TABLE lanprobe_register IN ROW EXCLUSIVE MODE");
        !locked) {
      return locked.failure();
    }
    // Records of one address take turns; under READ COMMITTED the read below then sees
    // every entry committed before this one got the lock.
    if (auto locked =
            connection_.Execute("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", {mac});
        !locked) {
      return locked.failure();
    }
    DbResult<DbRows> rows = connection_.Execute(
        std::string("SELECT ") + kSightingColumns +
            " FROM lanprobe_register WHERE mac = $1 AND accepted ORDER BY entry_id",
        {mac});
    if (!rows) return rows.failure();
    std::vector<std::optional<std::string>> systems;
    for (const std::vector<DbValue>& row : rows->rows) {
      outcome.earlier.push_back(SightingOf(row));
      systems.push_back(row.at(1));
    }
    outcome.verdict = DecideRecord(systems, system);
    if (outcome.verdict == RecordVerdict::kKnown) return DbDone{};
    if (outcome.verdict == RecordVerdict::kDuplicate && system.empty()) return DbDone{};
    // New: the entry. Duplicate: this system's refused sighting, kept once for the report.
    DbResult<DbRows> stored = connection_.Execute(
        "INSERT INTO lanprobe_register (mac, system_id, station, accepted)"
        " VALUES ($1, $2, $3, $4::boolean) ON CONFLICT DO NOTHING",
        {mac, SystemValue(system), station,
         std::string(outcome.verdict == RecordVerdict::kRecorded ? "true" : "false")});
    if (!stored) return stored.failure();
    return DbDone{};
  });
  if (!done) return done.failure();
  return outcome;
}

DbResult<ImportOutcome> RegisterStore::Import(const std::vector<RegisterEntry>& entries) {
  if (DbStatus schema = EnsureSchema(); !schema) return schema.failure();
  // An entry without a system is the k-th of its address in the file: it is added only while
  // the register holds fewer than k such entries, so a second import adds none and old
  // duplicates stay duplicates.
  std::vector<std::int64_t> ranks;
  ranks.reserve(entries.size());
  std::unordered_map<std::string, std::int64_t> seen;
  for (const RegisterEntry& entry : entries) {
    ranks.push_back(entry.system.empty() ? ++seen[entry.mac] : 0);
  }
  ImportOutcome outcome;
  DbStatus done = RunInTransaction(connection_, [&]() -> DbStatus {
    // No record may slip between this import's reads and writes.
    if (auto locked =
            connection_.Execute("LOCK TABLE lanprobe_register IN SHARE ROW EXCLUSIVE MODE");
        !locked) {
      return locked.failure();
    }
    for (std::size_t first = 0; first < entries.size(); first += kBatch) {
      const std::size_t last = std::min(entries.size(), first + kBatch);
      std::vector<DbValue> macs;
      std::vector<DbValue> systems;
      for (std::size_t i = first; i < last; ++i) {
        macs.emplace_back(entries[i].mac);
        systems.push_back(SystemValue(entries[i].system));
      }
      const std::vector<std::int64_t> batchRanks(ranks.begin() + static_cast<std::ptrdiff_t>(first),
                                                 ranks.begin() + static_cast<std::ptrdiff_t>(last));
      DbResult<DbRows> added = connection_.Execute(
          "INSERT INTO lanprobe_register (mac, system_id, accepted, imported)"
          " SELECT e.mac, e.system_id, true, true"
          " FROM unnest($1::text[], $2::text[], $3::bigint[]) WITH ORDINALITY"
          "  AS e(mac, system_id, rank, position)"
          " WHERE CASE WHEN e.system_id IS NULL"
          "  THEN (SELECT count(*) FROM lanprobe_register r"
          "        WHERE r.mac = e.mac AND r.system_id IS NULL) < e.rank"
          "  ELSE NOT EXISTS (SELECT 1 FROM lanprobe_register r"
          "        WHERE r.mac = e.mac AND r.system_id = e.system_id) END"
          " ORDER BY e.position"
          " ON CONFLICT DO NOTHING",
          {TextArrayLiteral(macs), TextArrayLiteral(systems), IntegerArrayLiteral(batchRanks)});
      if (!added) return added.failure();
      outcome.added += added->changed;
    }
    return DbDone{};
  });
  if (!done) return done.failure();
  outcome.present = static_cast<std::int64_t>(entries.size()) - outcome.added;
  return outcome;
}

DbStatus RegisterStore::Export(const std::function<void(const IndexedRegisterEntry&)>& each) {
  if (DbStatus schema = EnsureSchema(); !schema) return schema;
  return RunInTransaction(
      connection_,
      [&]() -> DbStatus {
        std::int64_t index = 0;
        std::string after = "0";
        // Pages by entry_id; each ends the loop's round, the last one is short.
        for (;;) {
          DbResult<DbRows> page = connection_.Execute(
              // Named apart from entry_id: ORDER BY would sort the text otherwise.
              "SELECT entry_id::text AS page_key, mac, system_id FROM lanprobe_register"
              " WHERE accepted AND entry_id > $1::bigint ORDER BY entry_id LIMIT $2::bigint",
              {after, std::to_string(kBatch)});
          if (!page) return page.failure();
          for (const std::vector<DbValue>& row : page->rows) {
            each(IndexedRegisterEntry{++index, row.at(1).value_or(""), row.at(2).value_or("")});
            after = row.at(0).value_or("0");
          }
          if (page->rows.size() < kBatch) return DbDone{};
        }
      },
      DbIsolation::kSnapshotReadOnly);
}

DbResult<std::vector<RegisterSighting>> RegisterStore::Check(const std::string& mac) {
  if (DbStatus schema = EnsureSchema(); !schema) return schema.failure();
  DbResult<DbRows> rows = connection_.Execute(std::string("SELECT ") + kSightingColumns +
                                                  " FROM lanprobe_register WHERE mac = $1"
                                                  " ORDER BY entry_id",
                                              {mac});
  if (!rows) return rows.failure();
  std::vector<RegisterSighting> sightings;
  for (const std::vector<DbValue>& row : rows->rows) sightings.push_back(SightingOf(row));
  return sightings;
}

DbResult<std::vector<DuplicateAddress>> RegisterStore::Duplicates() {
  if (DbStatus schema = EnsureSchema(); !schema) return schema.failure();
  // count(DISTINCT) leaves out NULLs: one system beside one entry without a system is no
  // duplicate, as the rule passes that system.
  DbResult<DbRows> rows = connection_.Execute(
      std::string("SELECT ") + kSightingColumns +
      " FROM lanprobe_register WHERE mac IN ("
      "  SELECT mac FROM lanprobe_register GROUP BY mac"
      "  HAVING count(DISTINCT system_id) > 1 OR count(*) FILTER (WHERE system_id IS NULL) > 1)"
      " ORDER BY min(entry_id) OVER (PARTITION BY mac), entry_id");
  if (!rows) return rows.failure();
  std::vector<DuplicateAddress> duplicates;
  for (const std::vector<DbValue>& row : rows->rows) {
    RegisterSighting sighting = SightingOf(row);
    if (duplicates.empty() || duplicates.back().mac != sighting.mac) {
      duplicates.push_back(DuplicateAddress{sighting.mac, {}});
    }
    duplicates.back().sightings.push_back(std::move(sighting));
  }
  return duplicates;
}

}  // namespace lanprobe
