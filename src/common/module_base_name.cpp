// The base name of a library path, as logs and messages show a module.
#include "common/library_loader.h"

namespace lanprobe {

std::string ModuleBaseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t cut = name.find(".dll");
  // ".so" counts only as a suffix ("libx.so", "libx.so.1"), not inside a name ("libsound").
  for (size_t at = name.find(".so"); at != std::string_view::npos && at < cut;
       at = name.find(".so", at + 1)) {
    if (at + 3 == name.size() || name[at + 3] == '.') {
      cut = at;
      break;
    }
  }
  return std::string(name.substr(0, cut));
}

}  // namespace lanprobe
