// Reading and writing a large register (a DUPMACAddressList of a million
// MACAddress entries) with our XML code, measured beside pugixml.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <pugixml.hpp>
#include <random>
#include <string>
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

// Loading the register from a file and saving it back, as a MAC test does.
void BM_OurFileRoundTrip(benchmark::State& state) {
  std::random_device random;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("xml_register_bench-" + std::to_string(random())))
          .string();
  if (!XmlObject(Register()).SaveFile(path)) {
    state.SkipWithError("cannot write the register file");
    return;
  }
  for (auto _ : state) {
    XmlObject document;
    if (!document.LoadFile(path) || !document.SaveFile(path)) {
      state.SkipWithError("load or save failed");
      break;
    }
  }
  std::filesystem::remove(path);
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

}  // namespace

int main(int argc, char** argv) {
  // The generated text must be exactly what our writer produces for it.
  if (lanprobe::ToString(XmlObject(Register())) != Register()) {
    std::fprintf(stderr, "generated register differs from the written form\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
