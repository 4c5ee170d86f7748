// Driver for bench/compare_transfer.sh: runs the file transfer test's HTTP fetch and checksum
// path once (without its six-second pause) and prints the timings.
//
//   transfer_bench checksums DATA OUT
//       writes the checksum file of DATA to OUT (the server's side)
//   transfer_bench transfer SERVER DATA_PATH CRC_PATH INTERFACE [LOCAL_ADDRESS]
//       fetches both files into the current directory as the test does, computes and compares
//       the checksums, removes the files; prints "fetch_s=... rate_mbps=... checksum_s=...
//       total_s=..." (fetch_s: wall time of the data file's fetch; rate: the test's own
//       measure, over its receive calls only)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/clock.h"
#include "common/mda_error.h"
#include "tc/network/checksum_file.h"
#include "tc/network/http_file_fetch.h"
#include "tc/network/checks/file_transfer_check.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

int Transfer(int argc, char** argv) {
  if (argc < 6) return 2;
  using namespace lanprobe;
  const auto data = SplitServerPath(argv[3]);
  const auto sums = SplitServerPath(argv[4]);
  if (!data || !sums) return 2;
  FetchRequest fetch;
  fetch.serverAddress = argv[2];
  fetch.interfaceName = argv[5];
  fetch.localAddress = argc > 6 ? argv[6] : "";
  fetch.timeoutSeconds = 5;

  const Clock::time_point start = Clock::now();
  fetch.directory = sums->directory;
  fetch.fileName = sums->fileName;
  FetchHttpFile(fetch);
  fetch.directory = data->directory;
  fetch.fileName = data->fileName;
  const Clock::time_point fetchStart = Clock::now();
  const double rate = FetchHttpFile(fetch);
  const Clock::time_point fetchEnd = Clock::now();
  const std::string computed = ComputedChecksumName(sums->fileName);
  ComputeChecksumFile(data->fileName, computed);
  const size_t mismatch = CompareChecksumFiles(sums->fileName, computed);
  const Clock::time_point end = Clock::now();
  std::remove(data->fileName.c_str());
  std::remove(sums->fileName.c_str());
  std::remove(computed.c_str());
  if (mismatch != 0) {
    std::fprintf(stderr, "transfer_bench: checksum mismatch at block %zu\n", mismatch);
    return 1;
  }
  std::printf("fetch_s=%.4f rate_mbps=%.1f checksum_s=%.4f total_s=%.4f\n",
              Seconds(fetchStart, fetchEnd), rate, Seconds(fetchEnd, end), Seconds(start, end));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The pause before the timed receives is not what is measured here.
  lanprobe::SetClockSpeed(1e9);
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "checksums" && argc == 4) {
      lanprobe::ComputeChecksumFile(argv[2], argv[3]);
      return 0;
    }
    if (mode == "transfer") {
      const int status = Transfer(argc, argv);
      if (status != 2) return status;
    }
  } catch (const lanprobe::MdaError& error) {
    std::fprintf(stderr, "transfer_bench: %s: %s\n", error.Caption().c_str(),
                 error.Detail().c_str());
    return 1;
  }
  std::fprintf(stderr,
               "usage: transfer_bench checksums DATA OUT\n"
               "       transfer_bench transfer SERVER DATA_PATH CRC_PATH INTERFACE [ADDRESS]\n");
  return 2;
}
