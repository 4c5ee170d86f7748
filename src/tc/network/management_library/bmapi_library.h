// The management library's operations as typed function pointers, resolved once by name.
#pragma once

#include <string>

#include "contracts/bmapi_abi.h"

namespace lanprobe {

/// One typed entry per operation of the interface table, all resolved.
struct BmapiLibrary {
#define LANPROBE_BMAPI_ENTRY(ordinal, name, Signature) bmapi::Signature name = nullptr;
  LANPROBE_BMAPI_OPERATIONS(LANPROBE_BMAPI_ENTRY)
#undef LANPROBE_BMAPI_ENTRY
};

/// Loads `fileName` (a bare name is looked for first in the component's own directory)
/// and resolves every operation. Raises MdaError "Could not load BMAPI" with the loader's
/// reason, or with the first missing entry point, as detail; a partly resolved library
/// is unloaded again.
BmapiLibrary LoadBmapiLibrary(const std::string& fileName);

/// The library the setting LANPROBE_BMAPI_LIBRARY names, loaded on first success and
/// kept for the life of the process. A failure raises as LoadBmapiLibrary does and is
/// tried afresh on the next call, so that a library installed later is still found.
const BmapiLibrary& Bmapi();

}  // namespace lanprobe
