// Loading a module's translation table and error catalog from start-up code.
#pragma once

namespace lanprobe {

/// Loads the module's catalogs; a malformed file is logged and skipped, so one bad
/// module does not keep the others from loading.
void LoadCatalogsLogged(const char* module);

}  // namespace lanprobe
