// A long-running host: one process holds the built component for a given time and drives it
// from several threads (identification, catalogs, test runs, cancels) on a fixture machine in
// factory mode, sampling its resident memory, open descriptors and threads. A leak shows as a
// column that keeps growing; the last line compares the end with the first sample after
// warm-up.
//
//   soak_host [--seconds N] [--threads N] [--every N] [--sysroot DIR] [--cycles N]
//
// --cycles N then unloads and loads the component again N times (as a host that restarts it
// does), sampling every 50.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/component_library.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int seconds = 60;
  int threads = 4;
  int every = 5;
  int cycles = 0;
  std::string sysroot = LANPROBE_SOURCE_DIR "/tests/fixtures/several";
};

struct Sample {
  long rssKb = 0;
  int descriptors = 0;
  int threads = 0;
};

long StatusField(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(name);
  while (std::getline(status, line)) {
    if (line.compare(0, length, name) == 0) return std::atol(line.c_str() + length);
  }
  return -1;
}

int OpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the directory being read
}

Sample Take() {
  return {StatusField("VmRSS:"), OpenDescriptors(), static_cast<int>(StatusField("Threads:"))};
}

void Print(const char* when, double seconds, long commands, const Sample& sample) {
  std::printf("%-8s %8.1f %10ld %10ld %6d %8d\n", when, seconds, commands, sample.rssKb,
              sample.descriptors, sample.threads);
  std::fflush(stdout);
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (name == "--seconds") {
      options.seconds = std::atoi(value);
    } else if (name == "--threads") {
      options.threads = std::atoi(value);
    } else if (name == "--every") {
      options.every = std::atoi(value);
    } else if (name == "--cycles") {
      options.cycles = std::atoi(value);
    } else if (name == "--sysroot") {
      options.sysroot = value;
    } else {
      return false;
    }
  }
  return options.seconds > 0 && options.threads > 0 && options.threads <= 64 && options.every > 0 &&
         options.cycles >= 0;
}

// Loads the copies in `dir`, made at the first load and never rewritten: a library may stay
// mapped after its unload (a thread that used it still holds its thread-local objects).
std::unique_ptr<lanprobe::host::ComponentLibrary> LoadComponent(const std::string& dir) {
  namespace fs = std::filesystem;
  if (!fs::exists(dir + "/liblanprobe.so")) {
    fs::copy_file(LANPROBE_BUILT_LIBRARY, dir + "/liblanprobe.so");
    fs::copy_file(LANPROBE_BUILT_KORVEX, dir + "/libkorvex_dl.so");
  }
  std::string error;
  auto library = lanprobe::host::ComponentLibrary::Load(dir + "/liblanprobe.so", error);
  if (!library) {
    std::fprintf(stderr, "soak_host: %s\n", error.c_str());
    return nullptr;
  }
  library->exports().Initialize("<init/>");
  library->RegisterCallback([](const char*) -> char* { return nullptr; });
  return library;
}

// One host thread's share of the commands, mixed so that runs, identifications and cancels
// overlap.
std::string Command(int thread, long step) {
  static const char* const kTests[] = {"linkTest", "speedTest", "MACaddrVerifyTest", "MACRangeTest",
                                       "MACBadAddrTest"};
  const std::string device = "eth" + std::to_string((thread + step) % 6);
  switch (step % 4) {
    case 0:
      return "<id/>";
    case 1:
      return "<catalog/>";
    case 2:
      return "<runTest device='" + device + "' test='" + kTests[step % 5] + "' retries='0'/>";
    default:
      return "<cancelTest device='" + device + "' test='linkTest'/>";
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: soak_host [--seconds N] [--threads N] [--every N] [--sysroot DIR] "
                 "[--cycles N]\n");
    return 2;
  }
  char pattern[] = "/tmp/lanprobe-soak-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("soak_host: mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  std::filesystem::current_path(dir);
  std::ofstream(dir + "/diagconfig.xml") << "<diagconfig><factory/></diagconfig>\n";
  ::setenv("LANPROBE_SYSROOT", options.sysroot.c_str(), 1);
  // Pauses inside the tests go twenty times faster, so that a minute holds many runs.
  ::setenv("LANPROBE_TIME_SCALE", "20", 0);

  auto library = LoadComponent(dir);
  if (!library) return 1;
  std::printf("soak_host: %d threads for %d s in %s\n", options.threads, options.seconds,
              dir.c_str());
  std::printf("%-8s %8s %10s %10s %6s %8s\n", "sample", "seconds", "commands", "rss_kb", "fds",
              "threads");

  std::atomic<long> commands{0};
  std::atomic<bool> stop{false};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> hosts;
  for (int t = 0; t < options.threads; ++t) {
    hosts.emplace_back([&, t] {
      for (long step = 0; !stop; ++step) {
        library->Execute(Command(t, step));
        ++commands;
      }
    });
  }
  Sample first{};
  int samples = 0;
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  while (elapsed() < options.seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(options.every));
    const Sample sample = Take();
    // The first sample comes after warm-up: caches and thread stacks are in place by then.
    if (samples++ == 0) first = sample;
    Print("run", elapsed(), commands.load(), sample);
  }
  stop = true;
  for (std::thread& host : hosts) host.join();
  const Sample last = Take();
  Print("end", elapsed(), commands.load(), last);

  library->exports().Uninitialize(nullptr);
  library.reset();
  for (int cycle = 1; cycle <= options.cycles; ++cycle) {
    auto again = LoadComponent(dir);
    if (!again) return 1;
    again->Execute("<id/>");
    again->exports().Uninitialize(nullptr);
    again.reset();
    if (cycle % 50 == 0 || cycle == options.cycles) Print("cycle", cycle, cycle, Take());
  }
  std::printf("growth since the first sample: rss %+ld kB, fds %+d, threads %+d\n",
              last.rssKb - first.rssKb, last.descriptors - first.descriptors,
              last.threads - first.threads);
  std::filesystem::remove_all(dir);
  return 0;
}
