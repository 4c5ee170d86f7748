// The run history in PostgreSQL.
#include "station_db/history_store.h"

#include <cstdlib>

#include "station_db/db_transaction.h"
#include "station_db/schema.h"

namespace lanprobe {
namespace {

// Query falls back to 100 rows when the asked limit lies outside 1 to 100000: a limit of 0 or
// 200000 both become 100.
constexpr std::int64_t kDefaultLimit = 100;
constexpr std::int64_t kMostRecords = 100000;

// An unset filter becomes a NULL parameter, so the "$n IS NULL OR" branch of Query's WHERE clause
// lets every row through for it.
DbValue Optional(const std::optional<std::string>& value) {
  return value ? DbValue{*value} : DbValue{};
}

// The number is sent as decimal text, and the statement casts it with $n::bigint.
DbValue Optional(const std::optional<std::int64_t>& value) {
  return value ? DbValue{std::to_string(*value)} : DbValue{};
}

// Reads a numeric column sent as text; a NULL column gives 0, as does text that starts with no
// digits.
std::int64_t Number(const DbValue& value) {
  return value ? std::strtoll(value->c_str(), nullptr, 10) : 0;
}

}  // namespace

// Only a passing check is remembered: after a failure each call checks again, so tables created
// later are found without a new store.
DbStatus HistoryStore::EnsureSchema() {
  if (schemaChecked_) return DbDone{};
  DbStatus checked = CheckHistorySchema(connection_);
  schemaChecked_ = checked.ok();
  return checked;
}

// The schema is checked before the transaction starts. Each record is its own INSERT inside one
// transaction, so any failure rolls back the whole batch.
DbResult<std::int64_t> HistoryStore::Insert(const std::vector<HistoryRecord>& records) {
  if (DbStatus schema = EnsureSchema(); !schema) return schema.failure();
  std::int64_t added = 0;
  DbStatus done = RunInTransaction(connection_, [&]() -> DbStatus {
    for (const HistoryRecord& r : records) {
      // Milliseconds added to the epoch: exact, where a division in floating point is not.
      DbResult<DbRows> stored = connection_.Execute(
          "INSERT INTO lanprobe_history (record_id, station, system_id, adapter, kernel_name,"
          " mac, pci_ids, test, parameters, verdict, error_caption, error_detail, error_code,"
          " started_at, duration_ms, lanprobe_version) VALUES ($1, $2, $3, $4, $5, $6, $7, $8,"
          " $9, $10, $11, $12, $13,"
          " timestamptz 'epoch' + $14::bigint * interval '1 millisecond', $15::bigint, $16)"
          " ON CONFLICT (record_id) DO NOTHING",
          {r.recordId, r.station, r.system, r.adapter, r.kernelName, r.mac, r.pciIds, r.test,
           r.parameters, r.verdict, r.errorCaption, r.errorDetail, r.errorCode,
           std::to_string(r.startedAtMs), std::to_string(r.durationMs), r.lanprobeVersion});
      // Returning the failure makes RunInTransaction roll back, so the records inserted earlier in
      // this batch are discarded too.
      if (!stored) return stored.failure();
      // The count is 1 for a stored row and 0 when ON CONFLICT skipped it: a batch of 3 with one
      // id already present adds 2.
      added += stored->changed;
    }
    return DbDone{};
  });
  // The count is answered only after COMMIT succeeded; a failed commit stored nothing, so its
  // failure is returned instead.
  if (!done) return done.failure();
  return added;
}

DbResult<std::vector<HistoryRecord>> HistoryStore::Query(const HistoryFilter& filter) {
  if (DbStatus schema = EnsureSchema(); !schema) return schema.failure();
  const std::int64_t limit =
      filter.limit >= 1 && filter.limit <= kMostRecords ? filter.limit : kDefaultLimit;
  // One fixed statement: an unset filter is a NULL parameter, and libpq's unnamed statements
  // are planned with their values, so the unused conditions cost nothing.
  DbResult<DbRows> rows = connection_.Execute(
      "SELECT record_id, station, system_id, adapter, kernel_name, mac, pci_ids, test,"
      " parameters, verdict, error_caption, error_detail, error_code,"
      " (extract(epoch FROM started_at) * 1000)::bigint, duration_ms, lanprobe_version"
      " FROM lanprobe_history"
      " WHERE ($1::text IS NULL OR mac = $1) AND ($2::text IS NULL OR system_id = $2)"
      " AND ($3::text IS NULL OR test = $3) AND ($4::text IS NULL OR verdict = $4)"
      " AND ($5::bigint IS NULL OR"
      "      started_at >= timestamptz 'epoch' + $5::bigint * interval '1 millisecond')"
      " AND ($6::bigint IS NULL OR"
      "      started_at < timestamptz 'epoch' + $6::bigint * interval '1 millisecond')"
      " ORDER BY started_at DESC, record_id DESC LIMIT $7::bigint",
      {Optional(filter.mac), Optional(filter.system), Optional(filter.test),
       Optional(filter.verdict), Optional(filter.sinceMs), Optional(filter.untilMs),
       std::to_string(limit)});
  if (!rows) return rows.failure();
  std::vector<HistoryRecord> records;
  records.reserve(rows->rows.size());
  for (const std::vector<DbValue>& row : rows->rows) {
    // A NULL column reads as an empty string, so a record read back cannot tell NULL from empty
    // text.
    const auto text = [&row](std::size_t column) { return row.at(column).value_or(""); };
    // The positions follow the SELECT list. Columns 13 and 14 are the start time and duration in
    // milliseconds, parsed by Number.
    records.push_back(HistoryRecord{text(0), text(1), text(2), text(3), text(4), text(5), text(6),
                                    text(7), text(8), text(9), text(10), text(11), text(12),
                                    Number(row.at(13)), Number(row.at(14)), text(15)});
  }
  return records;
}

}  // namespace lanprobe
