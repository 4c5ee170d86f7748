// Write directory lookup from QXDIAGSWRITEDIR, cached after the first call.
#include "interface/write_directory.h"

#include "common/file_system.h"
#include "common/settings.h"

namespace lanprobe {

std::string FindWriteDirectory(const char* value) {
  if (value == nullptr || *value == '\0') return ".";
  std::string directory = value;
  // Values written for the Windows host end in a backslash; a slash is the same here.
  if (directory.size() > 1 && (directory.back() == '\\' || directory.back() == '/')) {
    directory.pop_back();
  }
  return IsDirectory(directory) ? directory : ".";
}

const std::string& WriteDirectory() {
  static const std::string directory = FindWriteDirectory(ReadSetting(Setting::kWriteDirectory));
  return directory;
}

}  // namespace lanprobe
