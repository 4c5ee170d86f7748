// Speed of the block checksum: each kernel against a plain memory-read loop, and whole-file
// checksum lists against coreutils cksum on the same cached file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/crc32_kernels.h"
#include "peer_report.h"
#include "tc/network/checksum_file.h"

namespace lanprobe {
namespace {

// Each pass of every in-memory benchmark reads this 64 MiB buffer, so the bytes-per-second figures
// are for 67,108,864 bytes per iteration.
constexpr size_t kBufferSize = size_t{64} << 20;
// The generated file is 1 GiB, which is 16 copies of the 64 MiB buffer.
constexpr size_t kFileSize = size_t{1} << 30;

const std::vector<unsigned char>& Buffer() {
  // The buffer is built once, on the first call, and shared by all the benchmarks; the fill step
  // below runs over all 64 MiB.
  static const std::vector<unsigned char> buffer = [] {
    std::vector<unsigned char> bytes(kBufferSize);
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (auto& byte : bytes) {
      // This is a linear congruential step, and only its top byte is kept, so the bytes are fixed
      // from run to run but do not repeat in a short pattern.
      state = state * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<unsigned char>(state >> 56);
    }
    return bytes;
  }();
  return buffer;
}

void BM_Kernel(benchmark::State& state, Crc32Function update) {
  const std::vector<unsigned char>& buffer = Buffer();
  // Each kernel starts from 0 over the whole buffer. DoNotOptimize keeps the result, so the call
  // cannot be dropped.
  for (auto _ : state) benchmark::DoNotOptimize(update(0, buffer.data(), buffer.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}

// How fast the buffer can merely be read: the ceiling for any checksum of it.
void BM_SumLoop(benchmark::State& state) {
  const std::vector<unsigned char>& buffer = Buffer();
  for (auto _ : state) {
    uint64_t sum = 0;
    // 64 MiB is a multiple of 8, so this loop reads every byte and no tail is left over.
    for (size_t i = 0; i + 8 <= buffer.size(); i += 8) {
      uint64_t word;
      // memcpy reads each word without needing it to be aligned.
      std::memcpy(&word, buffer.data() + i, sizeof word);
      sum += word;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_SumLoop)->Unit(benchmark::kMillisecond);

// The same with four independent sums, so that the adds do not bound the loop before the reads.
void BM_SumLoop4(benchmark::State& state) {
  const std::vector<unsigned char>& buffer = Buffer();
  for (auto _ : state) {
    uint64_t sums[4] = {};
    // 64 MiB is also a multiple of 32, so the four sums together cover the whole buffer.
    for (size_t i = 0; i + 32 <= buffer.size(); i += 32)
      for (size_t k = 0; k < 4; ++k) {
        uint64_t word;
        std::memcpy(&word, buffer.data() + i + 8 * k, sizeof word);
        sums[k] += word;
      }
    benchmark::DoNotOptimize(sums[0] + sums[1] + sums[2] + sums[3]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_SumLoop4)->Unit(benchmark::kMillisecond);

// The file named by LANPROBE_CRC_BENCH_FILE, or a 1 GiB file of our own, removed at exit.
class DataFile {
 public:
  static DataFile& Get() {
    // The file is made on the first Get. Because it is a static local, its destructor runs at
    // program exit and removes the directory.
    static DataFile file;
    return file;
  }
  const std::string& path() const { return path_; }
  const std::string& output() const { return output_; }

  ~DataFile() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

 private:
  DataFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "crc32-bench-XXXXXX").string();
    // mkdtemp rewrites the Xs in place, and the directory is always made, even when a file is
    // given, because output_ lives in it.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    output_ = (dir_ / "sums.txt").string();
    if (const char* given = std::getenv("LANPROBE_CRC_BENCH_FILE"); given && *given) {
      // A file given this way is not written here, and it lies outside dir_, so the destructor
      // leaves it in place.
      path_ = given;
      return;
    }
    path_ = (dir_ / "data.bin").string();
    std::ofstream out(path_, std::ios::binary);
    const std::vector<unsigned char>& buffer = Buffer();
    // The loop writes whole buffers, 16 of them, to reach kFileSize.
    for (size_t written = 0; written < kFileSize; written += buffer.size())
      out.write(reinterpret_cast<const char*>(buffer.data()),
                static_cast<std::streamsize>(buffer.size()));
  }

  std::filesystem::path dir_;
  std::string path_;
  std::string output_;
};

void SetFileBytes(benchmark::State& state, const std::string& path) {
  // The size is read from disk, so a given file of any size is counted by its own size.
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

void BM_ChecksumFile(benchmark::State& state) {
  const DataFile& file = DataFile::Get();
  // This untimed pass brings the file into the page cache, so the timed runs compare against a
  // cached cksum.
  benchmark::DoNotOptimize(ComputeChecksumFile(file.path(), file.output()));  // warms the cache
  for (auto _ : state) benchmark::DoNotOptimize(ComputeChecksumFile(file.path(), file.output()));
  SetFileBytes(state, file.path());
}
BENCHMARK(BM_ChecksumFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoreutilsCksum(benchmark::State& state) {
  const DataFile& file = DataFile::Get();
  const std::string command = "cksum '" + file.path() + "' >/dev/null 2>&1";
  // This first call both checks that cksum can run and warms the cache. Each timed call also
  // starts a shell and a process, and that cost counts in the time.
  if (std::system(command.c_str()) != 0) {
    state.SkipWithError("cksum did not run");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
  SetFileBytes(state, file.path());
}
BENCHMARK(BM_CoreutilsCksum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lanprobe

int main(int argc, char** argv) {
  std::vector<lanprobe::bench::PeerPair> pairs;
  // Kernels are registered at run time because the list comes from AvailableCrc32Kernels. Each
  // kernel name here must match the reported benchmark name for its pair row to print.
  for (const lanprobe::Crc32Kernel& kernel : lanprobe::AvailableCrc32Kernels()) {
    const std::string name = std::string("BM_Kernel/") + kernel.name;
    benchmark::RegisterBenchmark(name.c_str(), lanprobe::BM_Kernel, kernel.update)
        ->Unit(benchmark::kMillisecond);
    pairs.push_back({name, "BM_SumLoop4"});
  }
  benchmark::RegisterBenchmark("BM_Kernel/dispatched", lanprobe::BM_Kernel, &lanprobe::Crc32Update)
      ->Unit(benchmark::kMillisecond);
  pairs.push_back({"BM_Kernel/dispatched", "BM_SumLoop4"});
  // The file benchmark is compared against cksum, while every kernel is compared against the
  // four-sum read loop.
  pairs.push_back({"BM_ChecksumFile", "BM_CoreutilsCksum"});
  return lanprobe::bench::RunWithPeers(argc, argv, std::move(pairs));
}
