// Writes the failure marker file in the working directory.
#include "interface/failure_marker.h"

#include <cstdio>

#include "common/debug_log.h"
#include "common/run_mode.h"
#include "interface/component.h"

namespace lanprobe {
namespace {

// The name comes from a request: it must not lead the component out of its
// working directory.
bool IsPlainFileName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos;
}

}  // namespace

void CreateFailureMarker(const std::string& componentName) {
  if (!IsFactory() || !IsDiagsCD() || componentName.find(".so") == std::string::npos) return;
  if (!IsPlainFileName(componentName)) {
    DebugPrint("Failure marker not written: component name \"%s\" is not a plain file name\n",
               componentName.c_str());
    return;
  }
  const std::string path = "./" + componentName + ".failure.version";
  // Exclusive creation: an existing marker (or anything else of that name) stays as it is.
  std::FILE* file = std::fopen(path.c_str(), "wx");
  if (file == nullptr) return;
  const bool written = std::fprintf(file, "%s\n", kDiagVersionDocument) > 0;
  if (std::fclose(file) != 0 || !written) {
    DebugPrint("Failure marker %s could not be written completely\n", path.c_str());
  }
}

}  // namespace lanprobe
