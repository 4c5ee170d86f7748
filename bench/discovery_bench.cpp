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
  // One copy of the library per machine, loaded once: it reads the sysroot setting
  // when first needed, and a loaded library's file must never be overwritten.
  static std::map<std::string, std::unique_ptr<lanprobe::host::ComponentLibrary>> loaded;
  auto& library = loaded[sysroot];
  if (!library) {
    ::setenv("LANPROBE_SYSROOT", sysroot.c_str(), 1);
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
  for (auto _ : state) {
    state.PauseTiming();
    library->exports().Initialize("<init/>");  // a new component: nothing known yet
    library->RegisterCallback([](const char*) -> char* { return nullptr; });
    state.ResumeTiming();
    benchmark::DoNotOptimize(library->Execute("<id/>"));
  }
  library->exports().Uninitialize(nullptr);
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
