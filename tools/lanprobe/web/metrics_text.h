// The Prometheus text exposition format (version 0.0.4) as the console's /metrics writes it:
// each family with its HELP and TYPE lines, samples with escaped label values, histograms as
// cumulative buckets ending in +Inf, with _sum and _count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lanprobe::web {

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

/// Label names with their values, in the order written.
using MetricLabels = std::vector<std::pair<std::string, std::string>>;

struct HistogramCounts {
  std::vector<double> bounds;        ///< upper bounds, ascending; +Inf is implied
  std::vector<uint64_t> cumulative;  ///< observations at or below each bound
  uint64_t count = 0;                ///< every observation: the +Inf bucket
  double sum = 0;
};

class MetricsText {
 public:
  /// Opens a family: its HELP and TYPE ("counter", "gauge", "histogram") lines.
  void Family(std::string_view name, std::string_view help, std::string_view type);
  void Sample(std::string_view name, const MetricLabels& labels, double value);
  /// The samples of one histogram of family `name`: name_bucket{...,le} for each bound and
  /// +Inf, then name_sum and name_count.
  void Histogram(std::string_view name, const MetricLabels& labels, const HistogramCounts& counts);

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

/// A label value as the format quotes it: backslash, double quote and newline escaped.
std::string EscapeLabelValue(std::string_view value);
/// A HELP text: backslash and newline escaped.
std::string EscapeHelp(std::string_view help);
/// The shortest text that reads back as `value`; "+Inf", "-Inf", "NaN" for the others.
std::string MetricValue(double value);

}  // namespace lanprobe::web
