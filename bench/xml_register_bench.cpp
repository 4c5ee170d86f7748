// Reading and writing a large register (a DUPMACAddressList of a million
// MACAddress entries) with our XML code, measured beside pugixml: as Google
// Benchmark cases, or side by side in one table with --compare[=rounds].
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pugixml.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml_object.h"
#include "common/xml_writer.h"

namespace {

using lanprobe::XmlObject;

constexpr int kEntries = 1000000;

// The register as our writer writes it: two-space indentation, one entry a line.
std::string MakeRegister() {
  std::string text = "<DUPMACAddressList>\n";
  text.reserve(static_cast<size_t>(kEntries) * 48);
  char line[96];
  for (int i = 1; i <= kEntries; ++i) {
    const unsigned low = (static_cast<unsigned>(i) * 2654435761u) & 0xFFFFFFu;
    const int length = std::snprintf(line, sizeof line,
                                     "  <MACAddress Index=\"%d\" MAC=\"001B21%06X\"/>\n", i, low);
    text.append(line, static_cast<size_t>(length));
  }
  text += "</DUPMACAddressList>\n";
  return text;
}

const std::string& Register() {
  static const std::string text = MakeRegister();
  return text;
}

void SetBytes(benchmark::State& state, size_t bytesPerIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytesPerIteration));
}

void BM_OurParse(benchmark::State& state) {
  const std::string& text = Register();
  for (auto _ : state) {
    XmlObject document(text);
    benchmark::DoNotOptimize(document);
  }
  SetBytes(state, text.size());
}

void BM_OurWrite(benchmark::State& state) {
  const XmlObject document(Register());
  size_t size = 0;
  for (auto _ : state) {
    std::string out = lanprobe::ToString(document);
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  SetBytes(state, size);
}

void BM_PugiParseCopy(benchmark::State& state) {
  const std::string& text = Register();
  for (auto _ : state) {
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size())) state.SkipWithError("pugixml failed");
    benchmark::DoNotOptimize(document);
  }
  SetBytes(state, text.size());
}

void BM_PugiParseInPlace(benchmark::State& state) {
  const std::string& text = Register();
  std::vector<char> buffer(text.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(buffer.data(), text.data(), text.size());
    state.ResumeTiming();
    pugi::xml_document document;
    if (!document.load_buffer_inplace(buffer.data(), buffer.size())) {
      state.SkipWithError("pugixml failed");
    }
    benchmark::DoNotOptimize(document);
  }
  SetBytes(state, text.size());
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

void BM_PugiWrite(benchmark::State& state) {
  pugi::xml_document document;
  document.load_buffer(Register().data(), Register().size());
  size_t size = 0;
  for (auto _ : state) {
    StringWriter writer;
    document.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration);
    size = writer.out.size();
    benchmark::DoNotOptimize(writer.out);
  }
  SetBytes(state, size);
}

// A register file in the temporary directory under a name of its own, removed with the
// object, whichever way the benchmark ends.
class ScratchRegisterFile {
 public:
  explicit ScratchRegisterFile(const char* label) {
    std::random_device random;
    path_ = (std::filesystem::temp_directory_path() /
             (std::string("xml_register_bench-") + label + "-" + std::to_string(random())))
                .string();
    written_ = XmlObject(Register()).SaveFile(path_);
  }
  ~ScratchRegisterFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ScratchRegisterFile(const ScratchRegisterFile&) = delete;
  ScratchRegisterFile& operator=(const ScratchRegisterFile&) = delete;

  bool written() const { return written_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool written_ = false;
};

// Loading the register from a file and saving it back, as a MAC test does.
void BM_OurFileRoundTrip(benchmark::State& state) {
  const ScratchRegisterFile file("ours");
  if (!file.written()) {
    state.SkipWithError("cannot write the register file");
    return;
  }
  for (auto _ : state) {
    XmlObject document;
    if (!document.LoadFile(file.path()) || !document.SaveFile(file.path())) {
      state.SkipWithError("load or save failed");
      break;
    }
  }
  SetBytes(state, Register().size());
}

void BM_PugiFileRoundTrip(benchmark::State& state) {
  const ScratchRegisterFile file("pugi");
  if (!file.written()) {
    state.SkipWithError("cannot write the register file");
    return;
  }
  for (auto _ : state) {
    pugi::xml_document document;
    if (!document.load_file(file.path().c_str()) ||
        !document.save_file(file.path().c_str(), "  ",
                            pugi::format_indent | pugi::format_no_declaration)) {
      state.SkipWithError("load or save failed");
      break;
    }
  }
  SetBytes(state, Register().size());
}

// In-memory work is timed by CPU time, steadier on a shared machine; the file
// round trip by the clock, since its time is spent in the kernel as well.
BENCHMARK(BM_OurParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugiParseCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugiParseInPlace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugiWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurFileRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PugiFileRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- side-by-side comparison (--compare[=rounds]) ---
//
// Each round runs every contender once, alternating which goes first, and
// times it in process CPU time; the table gives median, min and max over the rounds
// and the ratio of the medians. Peak memory is the high-water mark of the
// resident set (VmHWM) of a child process forked for one parse, which holds
// the register text as the parent does; "tree" subtracts the child's resident
// set before the parse.

struct Figures {
  std::vector<double> samples;
  double Median() const {
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  double Min() const { return *std::min_element(samples.begin(), samples.end()); }
  double Max() const { return *std::max_element(samples.begin(), samples.end()); }
};

// Process CPU time (user and system, page faults included): on a machine shared
// with other work, the clock would also count the time spent waiting for a CPU.
double CpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double MillisecondsOf(const std::function<void()>& work) {
  const double start = CpuMilliseconds();
  work();
  return CpuMilliseconds() - start;
}

// A line of /proc/self/status in kibibytes ("VmHWM", "VmRSS").
long StatusKib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() &&
        line[key.size()] == ':') {
      return std::stol(line.substr(key.size() + 1));
    }
  }
  return -1;
}

// Peak and growth of the resident set, in MiB, over `work` run in a fresh child.
bool PeakOfChild(const std::function<void()>& work, double& peakMib, double& growthMib) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(channel[0]);
    // Touch the inherited text so that it is counted as resident in the child too.
    volatile char sink = 0;
    const std::string& text = Register();
    for (size_t i = 0; i < text.size(); i += 4096) sink = static_cast<char>(sink + text[i]);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the current RSS
    const long before = StatusKib("VmRSS");
    work();
    long result[2] = {StatusKib("VmHWM"), before};
    const ssize_t written = write(channel[1], result, sizeof result);
    _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
  }
  close(channel[1]);
  long result[2] = {-1, -1};
  const ssize_t got = read(channel[0], result, sizeof result);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof result) || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0 || result[0] < 0) {
    return false;
  }
  peakMib = static_cast<double>(result[0]) / 1024;
  growthMib = static_cast<double>(result[0] - result[1]) / 1024;
  return true;
}

struct Row {
  const char* what;
  Figures ours;
  Figures pugi;
};

void PrintRow(const Row& row) {
  std::printf("%-26s %9.1f %9.1f %9.1f | %9.1f %9.1f %9.1f | %6.2fx\n", row.what, row.ours.Median(),
              row.ours.Min(), row.ours.Max(), row.pugi.Median(), row.pugi.Min(), row.pugi.Max(),
              row.ours.Median() / row.pugi.Median());
}

int Compare(int rounds) {
  const std::string& text = Register();
  const unsigned formatting = pugi::format_indent | pugi::format_no_declaration;

  Row parse{"parse (pugi: copy)", {}, {}};
  Row inPlace{"parse (pugi: in place)", {}, {}};
  Row write{"write to a string", {}, {}};
  Row roundTrip{"file load + save", {}, {}};
  Row peak{"parse peak RSS", {}, {}};
  Row growth{"parse RSS growth (tree)", {}, {}};

  // Memory first, while the parent holds nothing but the text and has freed
  // nothing yet: a child counts whatever resident memory it inherits.
  bool failed = false;
  for (int round = 0; round < rounds && !failed; ++round) {
    const auto measure = [&](Figures& peakOf, Figures& growthOf,
                             const std::function<void()>& work) {
      double peakMib = 0;
      double growthMib = 0;
      if (!PeakOfChild(work, peakMib, growthMib)) failed = true;
      peakOf.samples.push_back(peakMib);
      growthOf.samples.push_back(growthMib);
    };
    const auto ours = [&] {
      measure(peak.ours, growth.ours, [&] {
        XmlObject document(text);
        benchmark::DoNotOptimize(document);
      });
    };
    const auto theirs = [&] {
      measure(peak.pugi, growth.pugi, [&] {
        pugi::xml_document document;
        if (!document.load_buffer(text.data(), text.size())) _exit(1);
      });
    };
    if (round % 2 == 0) {
      ours();
      theirs();
    } else {
      theirs();
      ours();
    }
  }

  const ScratchRegisterFile ourFile("ours");
  const ScratchRegisterFile pugiFile("pugi");
  if (!ourFile.written() || !pugiFile.written()) {
    std::fprintf(stderr, "cannot write the register files\n");
    return 1;
  }
  const std::string& ourPath = ourFile.path();
  const std::string& pugiPath = pugiFile.path();
  if (failed) {
    std::fprintf(stderr, "a memory measurement failed\n");
    return 1;
  }
  const XmlObject ourDocument(text);
  pugi::xml_document pugiDocument;
  pugiDocument.load_buffer(text.data(), text.size());
  std::vector<char> buffer(text.size());

  for (int round = 0; round < rounds && !failed; ++round) {
    std::vector<std::function<void()>> ours = {
        [&] {
          parse.ours.samples.push_back(MillisecondsOf([&] {
            XmlObject document(text);
            benchmark::DoNotOptimize(document);
          }));
          inPlace.ours.samples.push_back(parse.ours.samples.back());
        },
        [&] {
          write.ours.samples.push_back(MillisecondsOf([&] {
            std::string out = lanprobe::ToString(ourDocument);
            benchmark::DoNotOptimize(out);
          }));
        },
        [&] {
          roundTrip.ours.samples.push_back(MillisecondsOf([&] {
            XmlObject document;
            if (!document.LoadFile(ourPath) || !document.SaveFile(ourPath)) failed = true;
          }));
        },
    };
    std::vector<std::function<void()>> theirs = {
        [&] {
          parse.pugi.samples.push_back(MillisecondsOf([&] {
            pugi::xml_document document;
            if (!document.load_buffer(text.data(), text.size())) failed = true;
          }));
          std::memcpy(buffer.data(), text.data(), text.size());
          inPlace.pugi.samples.push_back(MillisecondsOf([&] {
            pugi::xml_document document;
            if (!document.load_buffer_inplace(buffer.data(), buffer.size())) failed = true;
          }));
        },
        [&] {
          write.pugi.samples.push_back(MillisecondsOf([&] {
            StringWriter writer;
            pugiDocument.save(writer, "  ", formatting);
            benchmark::DoNotOptimize(writer.out);
          }));
        },
        [&] {
          roundTrip.pugi.samples.push_back(MillisecondsOf([&] {
            pugi::xml_document document;
            if (!document.load_file(pugiPath.c_str()) ||
                !document.save_file(pugiPath.c_str(), "  ", formatting)) {
              failed = true;
            }
          }));
        },
    };
    for (size_t i = 0; i < ours.size(); ++i) {
      if (round % 2 == 0) {
        ours[i]();
        theirs[i]();
      } else {
        theirs[i]();
        ours[i]();
      }
    }
  }
  if (failed) {
    std::fprintf(stderr, "a contender failed\n");
    return 1;
  }

  std::printf("register: %d entries, %zu bytes; %d rounds, interleaved\n", kEntries, text.size(),
              rounds);
  std::printf("%-26s %9s %9s %9s | %9s %9s %9s | %7s\n", "", "ours med", "min", "max", "pugi med",
              "min", "max", "ratio");
  for (const Row* row : {&parse, &inPlace, &write, &roundTrip}) PrintRow(*row);
  std::printf("%-26s (MiB)\n", "memory");
  for (const Row* row : {&peak, &growth}) PrintRow(*row);
  return 0;
}

// The generated text must be exactly what our writer produces for it.
bool RegisterIsAsWritten() {
  if (lanprobe::ToString(XmlObject(Register())) == Register()) return true;
  std::fprintf(stderr, "generated register differs from the written form\n");
  return false;
}

}  // namespace

// --compare[=rounds] prints the side-by-side table; other arguments go to Google Benchmark.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--compare" || argument.starts_with("--compare=")) {
      const int rounds =
          argument == "--compare" ? 7 : std::atoi(argv[i] + std::strlen("--compare="));
      // Checked after the memory figures, which must start from a parent that has
      // parsed nothing yet.
      const int result = Compare(std::max(1, rounds));
      return RegisterIsAsWritten() ? result : 1;
    }
  }
  if (!RegisterIsAsWritten()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
