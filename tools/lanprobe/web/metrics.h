// What the console's /metrics counts: the runs that ended since it started, by test and
// verdict, with histograms of their durations, and gauges that callbacks fill at each
// scrape. Label sets stay bounded: a test that the catalog does not name counts as "other",
// and verdicts are the console's own few.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "check_result.h"
#include "device_table.h"
#include "web/metrics_text.h"

namespace lanprobe::web {

/// The label of a test that is not in the catalog.
inline constexpr const char* kOtherTest = "other";

/// Observations counted into buckets with fixed upper bounds. Not locked: its owner locks.
class DurationHistogram {
 public:
  explicit DurationHistogram(std::vector<double> bounds);
  void Observe(double seconds);
  HistogramCounts Counts() const;

 private:
  std::vector<double> bounds_;
  std::vector<uint64_t> perBucket_;  ///< per bound, not cumulative; the last is above them all
  double sum_ = 0;
};

/// Bounds of run durations, in seconds: from a quick link test to a prompt the operator
/// takes minutes to answer.
const std::vector<double>& RunDurationBounds();
/// Bounds of the duplicate register's cost per run, in seconds: a file on a local disk up to
/// a database that times out.
const std::vector<double>& RegisterLookupBounds();

/// One sample of a gauge: its labels (none for a lone value) and value.
using GaugeSample = std::pair<MetricLabels, double>;

class ConsoleMetrics {
 public:
  /// `catalogTests`: the test names that are labels of their own.
  explicit ConsoleMetrics(const std::vector<std::string>& catalogTests);

  /// A run that ended, with the time it took. Any thread.
  void RecordRun(const std::string& test, cli::Verdict verdict, double seconds);
  /// Adds a gauge whose samples `read` gives at each scrape, written after the runs' families
  /// in the order added. Before serving only.
  void AddGauge(std::string name, std::string help, std::function<std::vector<GaugeSample>()> read);

  /// The whole exposition text.
  std::string Text() const;
  /// The test's label: its catalog name (the case of the name ignored), or "other".
  std::string TestLabel(const std::string& test) const;

 private:
  struct Gauge {
    std::string name;
    std::string help;
    std::function<std::vector<GaugeSample>()> read;
  };

  std::map<std::string, std::string> catalog_;  ///< lower-case name to catalog name
  std::vector<Gauge> gauges_;
  mutable std::mutex lock_;
  std::map<std::pair<std::string, std::string>, uint64_t> runs_;  ///< by test and verdict
  std::map<std::string, DurationHistogram> durations_;            ///< by test
  DurationHistogram registerLookups_;
};

/// The adapters of the last identification by link state: "up", "down" and "unknown" (no
/// state reported, or one not known), each present, 0 when none.
std::vector<GaugeSample> AdaptersByLink(const std::vector<cli::DeviceRow>& adapters);

/// The test names of a `lanprobe catalog --json` document.
std::vector<std::string> CatalogTestNames(const nlohmann::ordered_json& catalog);

}  // namespace lanprobe::web
