// The run history in PostgreSQL: finished runs stored once each by the id their station gave
// them, and read back filtered, newest first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "station_db/db_connection.h"

namespace lanprobe {

/// One finished run.
struct HistoryRecord {
  std::string recordId;  ///< a UUID text made by the station: the record's identity
  std::string station;   ///< the station's host name
  std::string system;    ///< the system identity; empty when none was usable
  std::string adapter;   ///< the component's name of the adapter ("eth1")
  std::string kernelName;
  std::string mac;
  std::string pciIds;
  std::string test;
  std::string parameters;
  std::string verdict;
  std::string errorCaption;
  std::string errorDetail;
  std::string errorCode;
  std::int64_t startedAtMs = 0;  ///< UTC, milliseconds since 1970-01-01
  std::int64_t durationMs = 0;
  std::string lanprobeVersion;

  bool operator==(const HistoryRecord&) const = default;
};

/// What to read; unset fields do not filter. Times in UTC milliseconds since 1970-01-01.
struct HistoryFilter {
  std::optional<std::string> mac{};
  std::optional<std::string> system{};
  std::optional<std::string> test{};
  std::optional<std::string> verdict{};
  std::optional<std::int64_t> sinceMs{};  ///< runs started at or after
  std::optional<std::int64_t> untilMs{};  ///< runs started before
  std::int64_t limit = 100;               ///< at most this many (1 to 100000; others: 100)
};

/// The history's operations on one connection; each checks the schema at its first use
/// (kSchema "missing: run lanprobe history init").
class HistoryStore {
 public:
  explicit HistoryStore(DbConnection& connection) : connection_(connection) {}

  /// Stores `records` in one transaction; a record whose id is there already is skipped, so
  /// sending a batch again stores nothing twice. Answers how many were new.
  DbResult<std::int64_t> Insert(const std::vector<HistoryRecord>& records);

  /// The records that pass `filter`, newest start first.
  DbResult<std::vector<HistoryRecord>> Query(const HistoryFilter& filter);

 private:
  DbStatus EnsureSchema();

  DbConnection& connection_;
  bool schemaChecked_ = false;
};

}  // namespace lanprobe
