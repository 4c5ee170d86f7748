// The bridge to the hardware-summary library: load once, call, copy, release.
#include "common/hardware_summary.h"

#include <mutex>
#include <utility>

#include "common/library_loader.h"

namespace lanprobe {
namespace {

constexpr const char* kLibraryName = "libkorvex_dl.so";

using SummaryFunction = const char* (*)();
using ReleaseFunction = void (*)();

// Held across a whole call: the library keeps one "last answer" per summary, so
// a second caller's release must not free the text the first is still copying.
std::mutex g_mutex;
std::string g_libraryPath = kLibraryName;
LibraryHandle g_library = nullptr;

std::string CallSummary(const char* getName, const char* releaseName) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_library == nullptr) g_library = LoadLibraryOrThrow(g_libraryPath);
  std::string answer = std::string("<error>Failed to load ") + getName + " function in " +
                       kLibraryName + "!!!</error>";
  auto get = reinterpret_cast<SummaryFunction>(GetEntryPoint(g_library, getName));
  if (get == nullptr) return answer;
  const char* text = get();
  answer = text != nullptr ? text : "";
  auto release = reinterpret_cast<ReleaseFunction>(GetEntryPoint(g_library, releaseName));
  if (release != nullptr) release();
  return answer;
}

}  // namespace

std::string GetPCISummary() {
  return CallSummary("GetPCISummary", "FreeLastPCISummaryResult");
}

std::string GetIPMISummary() {
  return CallSummary("GetIPMISummary", "FreeLastIPMISummaryResult");
}

std::string GetPCISlotSummary() {
  return CallSummary("GetPCISlotSummary", "FreeLastPCISlotSummaryResult");
}

std::string GetCimLogicalDevices() {
  return CallSummary("GetCimLogicalDevices", "FreeLastCimLogicalDevicesResult");
}

void SetSummaryLibraryForTesting(std::string path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  FreeLibraryHandle(g_library);
  g_library = nullptr;
  g_libraryPath = path.empty() ? kLibraryName : std::move(path);
}

}  // namespace lanprobe
