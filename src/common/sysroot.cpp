// The LANPROBE_SYSROOT setting and the paths placed under it.
#include "common/sysroot.h"

#include <mutex>
#include <optional>
#include <utility>

#include "common/settings.h"

namespace lanprobe {
namespace {

std::mutex g_mutex;
std::optional<std::string> g_root;  // without trailing '/'; empty for "/"

std::string Normalized(std::string root) {
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

std::string SysrootPath(std::string_view absolutePath) {
  std::string root;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_root) {
      const char* setting = ReadSetting(Setting::kSysroot);
      g_root = Normalized(setting != nullptr ? setting : "");
    }
    root = *g_root;
  }
  if (absolutePath.empty() || absolutePath.front() != '/') root += '/';
  root += absolutePath;
  return root;
}

void SetSysrootForTesting(std::string root) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (root.empty()) {
    g_root.reset();
  } else {
    g_root = Normalized(std::move(root));
  }
}

}  // namespace lanprobe
