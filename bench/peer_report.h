// A console reporter that ends the usual table with each of our benchmarks beside its peer's
// figure from the same run and their ratio, so no figure is quoted from another day's run.
// With --benchmark_repetitions=N (and --benchmark_enable_random_interleaving to spread the
// machine's noise over both), the rows give the median, min and max of the repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lanprobe::bench {

struct PeerPair {
  std::string ours;  ///< benchmark name without the time type, e.g. "BM_OurParse"
  std::string peer;  ///< the yardstick's benchmark name
};

class PeerReporter : public benchmark::ConsoleReporter {
 public:
  explicit PeerReporter(std::vector<PeerPair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const bool realTime = run.run_name.time_type.find("real") != std::string::npos;
      const double seconds = (realTime ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) /
                             benchmark::GetTimeUnitMultiplier(run.time_unit);
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name.append("/").append(run.run_name.args);
      samples_[name].push_back(seconds * 1e3);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-28s %-28s %27s %27s %7s\n", "ours", "peer", "ours ms: median [min-max]",
                "peer ms: median [min-max]", "ratio");
    for (const PeerPair& pair : pairs_) {
      const auto ours = samples_.find(pair.ours);
      const auto peer = samples_.find(pair.peer);
      if (ours == samples_.end() || peer == samples_.end()) continue;  // filtered out or failed
      const Summary a = Summarise(ours->second);
      const Summary b = Summarise(peer->second);
      std::printf("%-28s %-28s %10.2f [%6.2f-%6.2f] %10.2f [%6.2f-%6.2f] %6.2fx\n",
                  pair.ours.c_str(), pair.peer.c_str(), a.median, a.min, a.max, b.median, b.min,
                  b.max, b.median > 0 ? a.median / b.median : 0.0);
    }
    std::printf("(ratio = ours / peer by median; below 1 is faster)\n");
  }

 private:
  struct Summary {
    double median = 0, min = 0, max = 0;
  };
  static Summary Summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
  }

  std::vector<PeerPair> pairs_;
  std::map<std::string, std::vector<double>> samples_;
};

/// Runs the benchmarks named on the command line through a PeerReporter.
inline int RunWithPeers(int argc, char** argv, std::vector<PeerPair> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PeerReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace lanprobe::bench
