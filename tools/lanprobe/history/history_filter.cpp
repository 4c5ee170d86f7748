// The history's filters as a user writes them.
#include "history/history_filter.h"

#include <charconv>
#include <chrono>
#include <tuple>

#include "check_result.h"
#include "common/text_helpers.h"
#include "device_names.h"
#include "history/history_time.h"

namespace lanprobe::cli {
namespace {

// This order is used both for matching and for the list of names in the error message.
constexpr Verdict kVerdicts[] = {Verdict::kPassed,  Verdict::kFailed, Verdict::kCanceled,
                                 Verdict::kBlocked, Verdict::kError,  Verdict::kNotRun,
                                 Verdict::kPowerOff};

// Returns lanprobe's own spelling, so "PASSED" and "passed" give the same filter value.
std::optional<std::string> VerdictNamed(const std::string& text) {
  for (Verdict verdict : kVerdicts) {
    if (comparenocase(text, VerdictName(verdict)) == 0) return VerdictName(verdict);
  }
  return std::nullopt;
}

std::string VerdictNames() {
  std::string names;
  for (Verdict verdict : kVerdicts) {
    if (!names.empty()) names += ", ";
    names += VerdictName(verdict);
  }
  return names;
}

}  // namespace

// Wall-clock time, so it moves if the system clock is set.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool ReadHistoryFilter(const HistoryFilterText& text, std::int64_t nowMs, std::int64_t defaultLimit,
                       std::int64_t mostLimit, const std::string& prefix, HistoryFilter& filter,
                       std::string& error) {
  // Starts from an empty filter so nothing from an earlier use carries over. On a false return the
  // filter may hold the fields that were read before the error.
  filter = HistoryFilter{};
  if (text.mac) {
    const std::string digits = CanonicalMac(*text.mac);
    if (digits.empty()) {
      error = prefix + "mac: '" + *text.mac + "' is not a MAC address (00:1b:21:0a:0b:0c)";
      return false;
    }
    std::string dashed;
    // The digits are joined two at a time with dashes, so "001B210A0B0C" becomes
    // "00-1B-21-0A-0B-0C".
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      if (i > 0) dashed.push_back('-');
      dashed.append(digits, i, 2);
    }
    filter.mac = dashed;
  }
  filter.system = text.system;
  filter.test = text.test;
  if (text.verdict) {
    filter.verdict = VerdictNamed(*text.verdict);
    if (!filter.verdict) {
      error = prefix + "verdict: '" + *text.verdict + "' is none of " + VerdictNames();
      return false;
    }
  }
  // --since and --until share one parse and one message: each tuple pairs the text with the bound
  // it fills and the filter's name.
  for (const auto& [given, bound, name] : {std::tuple{&text.since, &filter.sinceMs, "since"},
                                           std::tuple{&text.until, &filter.untilMs, "until"}}) {
    if (!*given) continue;
    *bound = ParseHistoryTime(**given, nowMs);
    if (!*bound) {
      error = prefix + name + ": '" + **given +
              "' is no time: 2024-05-01, 2024-05-01T14:30[:15][Z|+02:00] (local time without "
              "a zone), or a span before now such as 90m, 2h, 7d, 2w";
      return false;
    }
  }
  // The default is set first and is replaced only by a valid --limit.
  filter.limit = defaultLimit;
  if (text.limit) {
    std::int64_t limit = 0;
    const std::string& given = *text.limit;
    // The number must take up the whole text and lie from 1 to mostLimit. "50x" stops at 'x', "+5"
    // is not parsed at all, and "0" is below 1, so all three are refused.
    const auto [end, failed] = std::from_chars(given.data(), given.data() + given.size(), limit);
    if (failed != std::errc() || end != given.data() + given.size() || limit < 1 ||
        limit > mostLimit) {
      error =
          prefix + "limit: '" + given + "' is not a number from 1 to " + std::to_string(mostLimit);
      return false;
    }
    filter.limit = limit;
  }
  return true;
}

}  // namespace lanprobe::cli
