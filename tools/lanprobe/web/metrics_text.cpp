// The Prometheus text exposition format as the console's /metrics writes it.
#include "web/metrics_text.h"

#include <charconv>
#include <cmath>

namespace lanprobe::web {
namespace {

// Backslash and newline are always escaped; a double quote is escaped only for label values, so
// HELP text keeps its quotes: `C:\x"y` as a label value becomes `C:\\x\"y`.
std::string Escaped(std::string_view text, bool quote) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '"' && quote) {
      escaped += "\\\"";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void AppendLabels(std::string& text, const MetricLabels& labels) {
  // With no labels, no braces are written; label names are appended as they are, and only their
  // values are escaped.
  if (labels.empty()) return;
  text += '{';
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) text += ',';
    text.append(labels[i].first).append("=\"").append(EscapeLabelValue(labels[i].second));
    text += '"';
  }
  text += '}';
}

}  // namespace

std::string EscapeLabelValue(std::string_view value) {
  return Escaped(value, true);
}

std::string EscapeHelp(std::string_view help) {
  return Escaped(help, false);
}

std::string MetricValue(double value) {
  // NaN and the infinities get the spellings the format expects; other values use to_chars'
  // shortest round-trip form, so 0.25 gives "0.25" and 1.0 gives "1", and a conversion failure
  // falls back to "NaN".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof(text), value);
  return error == std::errc() ? std::string(text, end) : "NaN";
}

void MetricsText::Family(std::string_view name, std::string_view help, std::string_view type) {
  text_.append("# HELP ").append(name).append(" ").append(EscapeHelp(help)).append("\n");
  text_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void MetricsText::Sample(std::string_view name, const MetricLabels& labels, double value) {
  text_.append(name);
  AppendLabels(text_, labels);
  text_.append(" ").append(MetricValue(value)).append("\n");
}

void MetricsText::Histogram(std::string_view name, const MetricLabels& labels,
                            const HistogramCounts& counts) {
  const std::string bucket = std::string(name) + "_bucket";
  MetricLabels withBound = labels;
  // The le label goes after the caller's labels and is rewritten for each bound: with bounds {0.1,
  // 1}, cumulative {2, 5} and a count of 6, this writes le="0.1" 2, le="1" 5 and le="+Inf" 6.
  withBound.emplace_back("le", "");
  for (size_t i = 0; i < counts.bounds.size(); ++i) {
    withBound.back().second = MetricValue(counts.bounds[i]);
    // at() throws std::out_of_range if cumulative is shorter than bounds.
    Sample(bucket, withBound, static_cast<double>(counts.cumulative.at(i)));
  }
  withBound.back().second = "+Inf";
  Sample(bucket, withBound, static_cast<double>(counts.count));
  // _sum and _count carry only the caller's labels, without le.
  Sample(std::string(name) + "_sum", labels, counts.sum);
  Sample(std::string(name) + "_count", labels, static_cast<double>(counts.count));
}

}  // namespace lanprobe::web
