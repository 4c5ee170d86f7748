// Times the identification command on generated machines of 1, 16 and 256 adapters,
// through the C exports of the built component, as a host sees it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "host/component_library.h"

namespace {

std::string MakeSysroot(int adapters) {
  static std::map<int, std::string> made;
  if (auto found = made.find(adapters); found != made.end()) return found->second;
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("lanprobe-bench-" + std::to_string(adapters)))
          .string();
  std::filesystem::remove_all(dir);
  const std::string command = "python3 " LANPROBE_SOURCE_DIR "/tests/fixtures/make_sysroot.py " +
                              std::to_string(adapters) + " " + dir;
  if (std::system(command.c_str()) != 0) return {};
  return made[adapters] = dir;
}

void BM_IdentifyDevices(benchmark::State& state) {
  const std::string sysroot = MakeSysroot(static_cast<int>(state.range(0)));
  if (sysroot.empty()) {
    state.SkipWithError("make_sysroot.py failed");
    return;
  }
  // One copy of the library per machine, loaded once: the component reads the sysroot
  // setting when first needed, and a loaded library's file must never be overwritten.
  // The hardware-summary library reads it on every call, so it is set again for each run
  // of this function: with --benchmark_enable_random_interleaving the machines take turns.
  ::setenv("LANPROBE_SYSROOT", sysroot.c_str(), 1);
  static std::map<std::string, std::unique_ptr<lanprobe::host::ComponentLibrary>> loaded;
  auto& library = loaded[sysroot];
  if (!library) {
    const std::string copy = sysroot + "/liblanprobe.so";
    std::filesystem::copy_file(LANPROBE_BUILT_LIBRARY, copy,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(LANPROBE_BUILT_KORVEX, sysroot + "/libkorvex_dl.so",
                               std::filesystem::copy_options::overwrite_existing);
    std::string error;
    library = lanprobe::host::ComponentLibrary::Load(copy, error);
    if (!library) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  std::string reply;
  for (auto _ : state) {
    state.PauseTiming();
    library->exports().Initialize("<init/>");  // a new component: nothing known yet
    library->RegisterCallback([](const char*) -> char* { return nullptr; });
    state.ResumeTiming();
    reply = library->Execute("<id/>");
    benchmark::DoNotOptimize(reply);
  }
  library->exports().Uninitialize(nullptr);
  // The adapters of the machine that was timed: a run that described another machine
  // would show here.
  size_t adapters = 0;
  for (size_t at = reply.find("<device "); at != std::string::npos;
       at = reply.find("<device ", at + 1)) {
    ++adapters;
  }
  state.counters["adapters"] = static_cast<double>(adapters);
  if (adapters != static_cast<size_t>(state.range(0))) {
    state.SkipWithError("the reply describes another machine");
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_IdentifyDevices)
    ->Arg(1)
    ->Arg(16)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
