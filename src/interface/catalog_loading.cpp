// Start-up catalog loading that reports a malformed file in the debug log.
#include "interface/catalog_loading.h"

#include <exception>

#include "common/debug_log.h"
#include "common/translation.h"

namespace lanprobe {

void LoadCatalogsLogged(const char* module) {
  try {
    LoadModuleCatalogs(module);
  } catch (const std::exception& error) {
    DebugPrint("%s\n", error.what());
  }
}

}  // namespace lanprobe
