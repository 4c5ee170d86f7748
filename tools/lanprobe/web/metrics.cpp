// What the console's /metrics counts.
#include "web/metrics.h"

#include <algorithm>
#include <cctype>

#include "common/text_helpers.h"

namespace lanprobe::web {
namespace {

// The test whose run time is the duplicate register's cost: it does little else.
constexpr const char* kRegisterTest = "dupMacTest";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A blocked run found its adapter busy and a run not run never started: neither took the
// test's time.
bool Ran(cli::Verdict verdict) {
  return verdict != cli::Verdict::kBlocked && verdict != cli::Verdict::kNotRun;
}

}  // namespace

// perBucket_ has one slot more than there are bounds, for values above the last bound; lower_bound
// below relies on the bounds being in ascending order.
DurationHistogram::DurationHistogram(std::vector<double> bounds)
    : bounds_(std::move(bounds)), perBucket_(bounds_.size() + 1, 0) {}

void DurationHistogram::Observe(double seconds) {
  // lower_bound picks the first bound that is at least the value, so a value equal to a bound
  // counts in that bucket: with bounds {0.1, 0.25}, 0.1 goes to bucket 0, 0.2 to bucket 1 and 7 to
  // the overflow slot 2.
  const auto bucket = std::lower_bound(bounds_.begin(), bounds_.end(), seconds);
  ++perBucket_[static_cast<size_t>(bucket - bounds_.begin())];
  sum_ += seconds;
}

HistogramCounts DurationHistogram::Counts() const {
  HistogramCounts counts;
  counts.bounds = bounds_;
  // Running sums turn per-bucket counts into cumulative ones: counts {2, 3, 1} give cumulative {2,
  // 5} and a count of 6, because the overflow slot appears only in the count.
  uint64_t below = 0;
  for (size_t i = 0; i < bounds_.size(); ++i) {
    below += perBucket_[i];
    counts.cumulative.push_back(below);
  }
  counts.count = below + perBucket_.back();
  counts.sum = sum_;
  return counts;
}

// The function-local static is built once, on first use, and C++ makes that first initialisation
// thread-safe.
const std::vector<double>& RunDurationBounds() {
  static const std::vector<double> bounds = {0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120, 300};
  return bounds;
}

const std::vector<double>& RegisterLookupBounds() {
  static const std::vector<double> bounds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                             0.5,   1,    2.5,   5,    10,  30};
  return bounds;
}

ConsoleMetrics::ConsoleMetrics(const std::vector<std::string>& catalogTests)
    : registerLookups_(RegisterLookupBounds()) {
  for (const std::string& name : catalogTests) {
    // Keys are lower case and emplace does not overwrite, so of two catalog names that differ only
    // in case, the first one given sets the label; empty names are skipped.
    if (!name.empty()) catalog_.emplace(Lower(name), name);
  }
}

std::string ConsoleMetrics::TestLabel(const std::string& test) const {
  const auto found = catalog_.find(Lower(test));
  return found == catalog_.end() ? kOtherTest : found->second;
}

void ConsoleMetrics::RecordRun(const std::string& test, cli::Verdict verdict, double seconds) {
  const std::string label = TestLabel(test);
  // The label is worked out before taking the lock; a negative time is clamped to 0, so it lands
  // in the first bucket and does not lower the sum.
  seconds = std::max(seconds, 0.0);
  std::lock_guard guard(lock_);
  // Every verdict is counted here, blocked and not-run included; only the duration histograms skip
  // them.
  ++runs_[{label, cli::VerdictName(verdict)}];
  if (!Ran(verdict)) return;
  // A test's histogram is created with the run bounds the first time its label ends a run that
  // ran.
  durations_.try_emplace(label, RunDurationBounds()).first->second.Observe(seconds);
  // This matches the raw test name against kRegisterTest, ignoring case, and does not depend on
  // whether the catalog names the test.
  if (comparenocase(test, kRegisterTest) == 0) registerLookups_.Observe(seconds);
}

void ConsoleMetrics::AddGauge(std::string name, std::string help,
                              std::function<std::vector<GaugeSample>()> read) {
  gauges_.push_back({std::move(name), std::move(help), std::move(read)});
}

std::string ConsoleMetrics::Text() const {
  MetricsText out;
  {
    // The lock covers only the counters; gauge callbacks run after it is released, and gauges_
    // itself is not locked because gauges are added only before serving.
    std::lock_guard guard(lock_);
    out.Family("lanprobe_runs_total",
               "Test runs that ended since the console started, by test and verdict; tests the "
               "catalog does not name count as \"other\".",
               "counter");
    // Map order keeps the output sorted by test label and then by verdict from one scrape to the
    // next.
    for (const auto& [key, count] : runs_) {
      out.Sample("lanprobe_runs_total", {{"test", key.first}, {"verdict", key.second}},
                 static_cast<double>(count));
    }
    out.Family("lanprobe_run_duration_seconds",
               "How long test runs took, from the request to the result, by test; runs that "
               "were blocked or not run are left out.",
               "histogram");
    for (const auto& [test, histogram] : durations_) {
      out.Histogram("lanprobe_run_duration_seconds", {{"test", test}}, histogram.Counts());
    }
    out.Family("lanprobe_register_lookup_seconds",
               "What the duplicate MAC address register costs per run: the durations of the "
               "dupMacTest runs, which do little besides looking the address up and recording "
               "it.",
               "histogram");
    // This family is always written, with no labels, even before any dupMacTest run.
    out.Histogram("lanprobe_register_lookup_seconds", {}, registerLookups_.Counts());
  }
  for (const Gauge& gauge : gauges_) {
    out.Family(gauge.name, gauge.help, "gauge");
    for (const auto& [labels, value] : gauge.read()) out.Sample(gauge.name, labels, value);
  }
  return out.text();
}

std::vector<GaugeSample> AdaptersByLink(const std::vector<cli::DeviceRow>& adapters) {
  double up = 0;
  double down = 0;
  double unknown = 0;
  // An empty adapter list still yields all three samples, each 0; the link words are matched
  // exactly, case included.
  for (const cli::DeviceRow& adapter : adapters) {
    // The component's own words for the link, as the adapter table shows them.
    if (adapter.link == "Active") {
      ++up;
    } else if (adapter.link == "Inactive") {
      ++down;
    } else {
      ++unknown;
    }
  }
  return {{{{"link", "up"}}, up}, {{{"link", "down"}}, down}, {{{"link", "unknown"}}, unknown}};
}

std::vector<std::string> CatalogTestNames(const nlohmann::ordered_json& catalog) {
  std::vector<std::string> names;
  const auto devices = catalog.find("devices");
  // A document without a "devices" array gives no names; devices without a "tests" array, and
  // tests without a string "name", are skipped, and duplicates are kept for the constructor to
  // merge.
  if (devices == catalog.end() || !devices->is_array()) return names;
  for (const auto& device : *devices) {
    const auto tests = device.find("tests");
    if (tests == device.end() || !tests->is_array()) continue;
    for (const auto& test : *tests) {
      const auto name = test.find("name");
      if (name != test.end() && name->is_string()) names.push_back(name->get<std::string>());
    }
  }
  return names;
}

}  // namespace lanprobe::web
