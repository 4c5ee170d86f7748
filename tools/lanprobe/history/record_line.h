// A history record as one line of the local queue: compact JSON, and back.
#pragma once

#include <optional>
#include <string>

#include "station_db/history_store.h"

namespace lanprobe::cli {

/// The record as one line of JSON without its line end; a byte that is not UTF-8 becomes a
/// replacement character, so that the line always reads back.
std::string RecordLine(const HistoryRecord& record);

/// The record a queue line holds; nullopt for anything else (a torn line, a line of another
/// format, a record without an id).
std::optional<HistoryRecord> ParseRecordLine(const std::string& line);

}  // namespace lanprobe::cli
