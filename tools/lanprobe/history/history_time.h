// Times as `lanprobe history` and the console's history view take and show them: a moment in
// ISO 8601, or a span before now ("2h", "7d"); shown in UTC (JSON) or local time (tables).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lanprobe::cli {

/// Milliseconds since 1970-01-01 UTC for:
/// - a span before `nowMs`: a whole number and a unit, s, m, h, d or w ("90m", "2h", "7d");
/// - a date, "2024-05-01" (its midnight), or a date and time, "2024-05-01T14:30",
///   "2024-05-01 14:30:15", "2024-05-01T14:30:15.250", each with an optional zone: "Z",
///   "+02:00", "+0200", "-05". Without a zone the time is local (the TZ setting).
/// nullopt for anything else, an impossible date (2024-02-30) included.
std::optional<std::int64_t> ParseHistoryTime(std::string_view text, std::int64_t nowMs);

/// "2024-05-01T12:00:00.123Z".
std::string UtcText(std::int64_t ms);

/// "2024-05-01 14:00:00" in local time.
std::string LocalTimeText(std::int64_t ms);

}  // namespace lanprobe::cli
