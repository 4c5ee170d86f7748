// The LANPROBE_SYSROOT setting and the paths placed under it.
#include "common/sysroot.h"

#include <mutex>
#include <optional>
#include <utility>

#include "common/sysroot_setting.h"

namespace lanprobe {
namespace {

std::mutex g_mutex;
std::optional<std::string> g_root;  // read once; without trailing '/', empty for "/"

}  // namespace

std::string SysrootPath(std::string_view absolutePath) {
  std::string root;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_root) g_root = SysrootSetting();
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
    g_root = NormalizedSysroot(std::move(root));
  }
}

}  // namespace lanprobe
