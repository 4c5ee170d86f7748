// The pci.ids look-ups of one `lanprobe id` on this machine: opening the file and naming its
// devices, from a fresh file each time as a new process would.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pci_ids/linux/pci_ids_file.h"

namespace lanprobe {
namespace {

using Ids = std::pair<uint16_t, uint16_t>;

// A host bridge that this pci.ids does not know and the virtio functions of a VM; then an
// Intel NIC that it knows, late in Intel's block.
const std::vector<Ids> kMachine = {{0x8086, 0x0D57}, {0x1AF4, 0x1045}, {0x1AF4, 0x1042},
                                   {0x1AF4, 0x1041}, {0x1AF4, 0x1053}, {0x1AF4, 0x1044}};
const std::vector<Ids> kKnownIntel = {{0x8086, 0x15F3}};

void LookUp(benchmark::State& state, const std::vector<Ids>& ids) {
  const std::string path = PciIdsFile::LoadLibpciDefault()->path();
  if (path.empty()) {
    state.SkipWithError("no pci.ids");
    return;
  }
  size_t named = 0;
  for (auto _ : state) {
    const auto file = PciIdsFile::Load(path);
    if (file->database() == nullptr) {
      state.SkipWithError("pci.ids is compressed");
      return;
    }
    for (const auto& [vendor, device] : ids) {
      benchmark::DoNotOptimize(file->database()->Vendor(vendor));
      named += file->database()->Device(vendor, device).has_value();
    }
  }
  state.counters["named"] = static_cast<double>(named) / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(LookUp, machine, kMachine)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LookUp, known_intel, kKnownIntel)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lanprobe

BENCHMARK_MAIN();
