// The C entry points of libkorvex_dl.so: the PCI and PCI slot summaries as XML text.
//
// Ownership: each Get… returns text that the library owns. It stays valid on the calling
// thread until that thread calls the matching FreeLast… or the same Get… again; every
// thread has its own last result, so callers on other threads never release it. The host
// copies the text, then calls FreeLast… on the same thread.
#include <string>

#include "common/sysroot_setting.h"
#include "pci_summary.h"
#include "sysfs_pci.h"

namespace {

thread_local std::string tLastPciSummary;
thread_local std::string tLastPciSlotSummary;

// Builds a summary into the thread's last result; on any failure the empty document.
template <typename Build>
const char* Answer(std::string& last, const char* empty, Build build) noexcept {
  try {
    last = build(lanprobe::SysrootDirectory());
    return last.c_str();
  } catch (...) {
    last.clear();
    last.shrink_to_fit();
    return empty;
  }
}

void Release(std::string& last) noexcept {
  last.clear();
  last.shrink_to_fit();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* GetPCISummary() {
  return Answer(tLastPciSummary, "<PCISummary/>", lanprobe::korvex::BuildPciSummary);
}

__attribute__((visibility("default"))) void FreeLastPCISummaryResult() {
  Release(tLastPciSummary);
}

__attribute__((visibility("default"))) const char* GetPCISlotSummary() {
  return Answer(tLastPciSlotSummary, "<PCISlotSummary/>", lanprobe::korvex::BuildPciSlotSummary);
}

__attribute__((visibility("default"))) void FreeLastPCISlotSummaryResult() {
  Release(tLastPciSlotSummary);
}

}  // extern "C"
