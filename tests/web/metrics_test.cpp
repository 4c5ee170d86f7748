// The console's /metrics: the exposition text, the runs it counts with bounded labels, the
// link-state gauge, and who may read it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include "web/listen_address.h"
#include "web/metrics.h"
#include "web/metrics_text.h"
#include "web/request_guard.h"

namespace lanprobe::web {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

bool Contains(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The series of a text: each sample line up to its value.
std::set<std::string> Series(const std::string& text) {
  std::set<std::string> series;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '#') series.insert(line.substr(0, line.rfind(' ')));
  }
  return series;
}

TEST(MetricsTextTest, EscapesLabelValuesAndHelp) {
  struct Case {
    const char* raw;
    const char* label;
    const char* help;
  };
  const Case cases[] = {
      {"linkTest", "linkTest", "linkTest"},           {"a\\b", "a\\\\b", "a\\\\b"},
      {"say \"hi\"", "say \\\"hi\\\"", "say \"hi\""}, {"two\nlines", "two\\nlines", "two\\nlines"},
      {"\\\"\n", "\\\\\\\"\\n", "\\\\\"\\n"},         {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeLabelValue(c.raw), c.label) << c.raw;
    EXPECT_EQ(EscapeHelp(c.raw), c.help) << c.raw;
  }
}

TEST(MetricsTextTest, WritesValuesAsTheFormatReadsThem) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> cases[] = {
      {0, "0"},         {1, "1"},
      {0.1, "0.1"},     {2.5, "2.5"},
      {300, "300"},     {1234567, "1234567"},
      {0.005, "0.005"}, {inf, "+Inf"},
      {-inf, "-Inf"},   {std::nan(""), "NaN"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(MetricValue(value), text) << text;
}

TEST(MetricsTextTest, HistogramBucketsAreCumulativeWithInfSumAndCount) {
  DurationHistogram histogram({0.5, 1});
  // 0.5 lies on a bound: "le" is inclusive.
  for (const double seconds : {0.25, 0.5, 0.75, 8.0}) histogram.Observe(seconds);
  MetricsText out;
  out.Family("x_seconds", "Help with \\ and\nnewline.", "histogram");
  out.Histogram("x_seconds", {{"test", "a\"b"}}, histogram.Counts());
  EXPECT_EQ(out.text(),
            "# HELP x_seconds Help with \\\\ and\\nnewline.\n"
            "# TYPE x_seconds histogram\n"
            "x_seconds_bucket{test=\"a\\\"b\",le=\"0.5\"} 2\n"
            "x_seconds_bucket{test=\"a\\\"b\",le=\"1\"} 3\n"
            "x_seconds_bucket{test=\"a\\\"b\",le=\"+Inf\"} 4\n"
            "x_seconds_sum{test=\"a\\\"b\"} 9.5\n"
            "x_seconds_count{test=\"a\\\"b\"} 4\n");
  // An empty histogram still shows its buckets, at 0.
  MetricsText empty;
  empty.Histogram("y", {}, DurationHistogram({0.1}).Counts());
  EXPECT_EQ(empty.text(), "y_bucket{le=\"0.1\"} 0\ny_bucket{le=\"+Inf\"} 0\ny_sum 0\ny_count 0\n");
}

TEST(ConsoleMetricsTest, CountsRunsByCatalogTestAndVerdict) {
  ConsoleMetrics metrics({"linkTest", "dupMacTest", "pingTest"});
  metrics.RecordRun("linkTest", cli::Verdict::kPassed, 0.3);
  metrics.RecordRun("LINKTEST", cli::Verdict::kFailed, 1.5);
  // A blocked run never ran: counted, but it took no test time.
  metrics.RecordRun("linkTest", cli::Verdict::kBlocked, 0.001);
  metrics.RecordRun("dupMacTest", cli::Verdict::kPassed, 0.02);
  metrics.RecordRun("dupMacTest", cli::Verdict::kFailed, 12);
  metrics.RecordRun("noSuchTest", cli::Verdict::kError, 0.01);
  const std::string text = metrics.Text();
  for (const char* line : {
           "# TYPE lanprobe_runs_total counter",
           "lanprobe_runs_total{test=\"linkTest\",verdict=\"passed\"} 1",
           "lanprobe_runs_total{test=\"linkTest\",verdict=\"failed\"} 1",
           "lanprobe_runs_total{test=\"linkTest\",verdict=\"blocked\"} 1",
           "lanprobe_runs_total{test=\"dupMacTest\",verdict=\"failed\"} 1",
           "lanprobe_runs_total{test=\"other\",verdict=\"error\"} 1",
           "# TYPE lanprobe_run_duration_seconds histogram",
           "lanprobe_run_duration_seconds_bucket{test=\"linkTest\",le=\"0.5\"} 1",
           "lanprobe_run_duration_seconds_bucket{test=\"linkTest\",le=\"2.5\"} 2",
           "lanprobe_run_duration_seconds_count{test=\"linkTest\"} 2",
           "lanprobe_run_duration_seconds_sum{test=\"linkTest\"} 1.8",
           "# TYPE lanprobe_register_lookup_seconds histogram",
           "lanprobe_register_lookup_seconds_bucket{le=\"0.025\"} 1",
           "lanprobe_register_lookup_seconds_bucket{le=\"10\"} 1",
           "lanprobe_register_lookup_seconds_bucket{le=\"30\"} 2",
           "lanprobe_register_lookup_seconds_count 2",
       }) {
    EXPECT_TRUE(Contains(text, line)) << line << "\n" << text;
  }
  EXPECT_EQ(text.find("pingTest"), std::string::npos) << "no run, no series";
  EXPECT_NE(text.find("dupMacTest runs"), std::string::npos) << "HELP says what it measures";
}

TEST(ConsoleMetricsTest, OddTestNamesDoNotGrowTheLabelSet) {
  ConsoleMetrics metrics({"linkTest"});
  metrics.RecordRun("weird\"\n\\0", cli::Verdict::kError, 0.1);
  const std::set<std::string> before = Series(metrics.Text());
  for (int i = 0; i < 5000; ++i) {
    metrics.RecordRun("t" + std::to_string(i) + "\"}\n# " + std::string(i % 300, 'x'),
                      cli::Verdict::kError, 0.1);
  }
  const std::string text = metrics.Text();
  EXPECT_EQ(Series(text), before);
  EXPECT_TRUE(Contains(text, "lanprobe_runs_total{test=\"other\",verdict=\"error\"} 5001"));
}

TEST(ConsoleMetricsTest, GaugesAreReadAtEachScrape) {
  ConsoleMetrics metrics({});
  std::vector<cli::DeviceRow> adapters(5);
  adapters[0].link = "Active";
  adapters[1].link = "Inactive";
  adapters[2].link = "Active";
  adapters[4].link = "Aktiv";
  metrics.AddGauge("lanprobe_adapters", "Adapters.",
                   [&adapters] { return AdaptersByLink(adapters); });
  double queued = 0;
  metrics.AddGauge("q_records", "Queued.", [&queued] {
    return std::vector<GaugeSample>{{{}, queued}};
  });
  std::string text = metrics.Text();
  for (const char* line : {"# TYPE lanprobe_adapters gauge", "lanprobe_adapters{link=\"up\"} 2",
                           "lanprobe_adapters{link=\"down\"} 1",
                           "lanprobe_adapters{link=\"unknown\"} 2", "q_records 0"}) {
    EXPECT_TRUE(Contains(text, line)) << line << "\n" << text;
  }
  adapters.resize(1);
  queued = 7;
  text = metrics.Text();
  EXPECT_TRUE(Contains(text, "lanprobe_adapters{link=\"down\"} 0")) << text;
  EXPECT_TRUE(Contains(text, "q_records 7")) << text;
}

TEST(ConsoleMetricsTest, CatalogNamesItsTests) {
  const auto catalog = nlohmann::ordered_json::parse(
      R"({"devices": [{"name": "eth", "tests": [{"name": "linkTest"}, {"name": "dupMacTest"},
          {"caption": "no name"}]}, {"name": "odd", "tests": "none"}, 7]})");
  EXPECT_EQ(CatalogTestNames(catalog), (std::vector<std::string>{"linkTest", "dupMacTest"}));
  EXPECT_TRUE(CatalogTestNames(nlohmann::ordered_json::parse(R"({"error": {}})")).empty());
}

TEST(ScrapeAccessTest, LoopbackAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},        {"127.9.8.7", true}, {"::1", true},
      {"::ffff:127.0.0.1", true}, {"10.0.0.7", false}, {"::ffff:10.0.0.7", false},
      {"fe80::1", false},         {"0.0.0.0", false},  {"", false},
      {"localhost", false},
  };
  for (const auto& [address, loopback] : cases) {
    EXPECT_EQ(IsLoopbackAddress(address), loopback) << address;
  }
}

TEST(ScrapeAccessTest, OpenFromThisMachineElseBearerToken) {
  struct Case {
    const char* name;
    const char* listen;
    const char* peer;
    const char* method;
    const char* host;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;  // 0: the request goes on
    const char* header;
    const char* headerStart;
  };
  const std::string bearer = std::string("Bearer ") + kToken;
  const std::string cookie = std::string("lanprobe_token_8080=") + kToken;
  const Case cases[] = {
      {"loopback listen", "127.0.0.1:8080", "127.0.0.1", "GET", "127.0.0.1:8080", {}, 0, "", ""},
      {"loopback peer", "10.0.0.5:8080", "127.0.0.1", "GET", "10.0.0.5:8080", {}, 0, "", ""},
      {"v6 loopback peer", "0.0.0.0:8080", "::1", "GET", "10.0.0.5:8080", {}, 0, "", ""},
      {"no token",
       "10.0.0.5:8080",
       "10.0.0.7",
       "GET",
       "10.0.0.5:8080",
       {},
       401,
       "WWW-Authenticate",
       "Bearer"},
      {"bearer",
       "10.0.0.5:8080",
       "10.0.0.7",
       "GET",
       "10.0.0.5:8080",
       {{"Authorization", bearer}},
       0,
       "",
       ""},
      {"bearer, wildcard",
       "0.0.0.0:8080",
       "10.0.0.7",
       "HEAD",
       "10.0.0.5:8080",
       {{"Authorization", bearer}},
       0,
       "",
       ""},
      {"wrong token",
       "10.0.0.5:8080",
       "10.0.0.7",
       "GET",
       "10.0.0.5:8080",
       {{"Authorization", "Bearer 0123456789abcdef0123456789abcdeX"}},
       401,
       "WWW-Authenticate",
       "Bearer"},
      {"basic",
       "10.0.0.5:8080",
       "10.0.0.7",
       "GET",
       "10.0.0.5:8080",
       {{"Authorization", std::string("Basic ") + kToken}},
       401,
       "WWW-Authenticate",
       "Bearer"},
      {"cookie only",
       "10.0.0.5:8080",
       "10.0.0.7",
       "GET",
       "10.0.0.5:8080",
       {{"Cookie", cookie}},
       401,
       "WWW-Authenticate",
       "Bearer"},
      {"foreign host",
       "10.0.0.5:8080",
       "10.0.0.7",
       "GET",
       "evil.example:8080",
       {{"Authorization", bearer}},
       403,
       "",
       ""},
      {"rebound to loopback",
       "127.0.0.1:8080",
       "127.0.0.1",
       "GET",
       "evil.example:8080",
       {},
       403,
       "",
       ""},
      {"post",
       "127.0.0.1:8080",
       "127.0.0.1",
       "POST",
       "127.0.0.1:8080",
       {{"Authorization", bearer}},
       405,
       "Allow",
       "GET, HEAD"},
      {"delete without token",
       "10.0.0.5:8080",
       "10.0.0.7",
       "DELETE",
       "10.0.0.5:8080",
       {},
       405,
       "Allow",
       "GET, HEAD"},
  };
  for (const Case& c : cases) {
    ListenAddress address;
    std::string error;
    ASSERT_TRUE(ParseListenAddress(c.listen, address, error)) << c.name;
    const RequestGuard guard(address, 8080, kToken);
    HttpRequest request;
    request.method = c.method;
    request.path = kMetricsPath;
    request.peer = c.peer;
    request.headers.emplace_back("Host", c.host);
    for (const auto& header : c.headers) request.headers.push_back(header);
    const std::optional<Refusal> refusal = guard.Check(request);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.name;
    if (!refusal || *c.header == '\0') continue;
    std::string value;
    for (const auto& [name, text] : refusal->headers) {
      if (name == c.header) value = text;
    }
    EXPECT_TRUE(value.starts_with(c.headerStart)) << c.name << ": " << value;
  }
}

TEST(ScrapeAccessTest, TokenInTheQueryOpensNothing) {
  ListenAddress address;
  std::string error;
  ASSERT_TRUE(ParseListenAddress("10.0.0.5:8080", address, error));
  const RequestGuard guard(address, 8080, kToken);
  HttpRequest request;
  request.method = "GET";
  request.path = kMetricsPath;
  request.peer = "10.0.0.7";
  request.params.emplace("token", kToken);
  request.headers.emplace_back("Host", "10.0.0.5:8080");
  ASSERT_TRUE(guard.Check(request));
  EXPECT_EQ(guard.Check(request)->status, 401);
}

}  // namespace
}  // namespace lanprobe::web
