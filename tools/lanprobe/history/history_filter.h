// The history's filters as a user writes them (`lanprobe history --mac ...`, the console's
// query), checked and turned into the database's filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "station_db/history_store.h"

namespace lanprobe::cli {

/// Each filter as written; unset ones do not filter.
struct HistoryFilterText {
  std::optional<std::string> mac{};
  std::optional<std::string> system{};
  std::optional<std::string> test{};
  std::optional<std::string> verdict{};
  std::optional<std::string> since{};
  std::optional<std::string> until{};
  std::optional<std::string> limit{};
};

/// The filter: a MAC address in any common spelling becomes the records' (00-1B-21-0A-0B-0C);
/// a verdict is one of lanprobe's names in any letter case; times as ParseHistoryTime takes
/// them, against `nowMs`; a limit from 1 to `mostLimit` (default `defaultLimit`). False with
/// `error` naming the filter by `prefix` + its name ("--mac", "mac").
bool ReadHistoryFilter(const HistoryFilterText& text, std::int64_t nowMs, std::int64_t defaultLimit,
                       std::int64_t mostLimit, const std::string& prefix, HistoryFilter& filter,
                       std::string& error);

/// Milliseconds since 1970-01-01 UTC, now.
std::int64_t NowMs();

}  // namespace lanprobe::cli
