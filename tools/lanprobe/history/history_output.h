// History records as `lanprobe history` prints them (a table, or the --json document) and as
// the console's API answers them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "station_db/history_store.h"

namespace lanprobe::cli {

/// One record: ids, station and system, adapter, test with its parameters (an object, or the
/// text as stored when it is none), verdict, error (null without one), start (UTC, ISO 8601),
/// duration in seconds, lanprobe's version.
nlohmann::ordered_json HistoryRecordJson(const HistoryRecord& record);

/// {"schema", "command": "history", "records": [...]}, newest first as given.
nlohmann::ordered_json HistoryDocument(const std::vector<HistoryRecord>& records);

/// A table, newest first, times in local time; `width` above 0 wraps the error column.
std::string RenderHistoryTable(const std::vector<HistoryRecord>& records, std::size_t width);

}  // namespace lanprobe::cli
