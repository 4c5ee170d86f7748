// The per-module error catalog: translated messages, codes and repair actions for errors.
#pragma once

#include <string_view>

#include "common/mda_error.h"

namespace lanprobe {

/// The device class and test name that the catalog falls back to.
inline constexpr std::string_view kFrontEndName = "frontEnd";

/// Empties the catalog and marks it ready (InitializeTranslator calls it).
void InitializeCatalog();
/// Adds module + ".err.xml" from the current directory. Nothing before the
/// catalog is ready; a missing file adds nothing; a malformed one raises ParseError.
void LoadErrorCatalog(std::string_view module);
/// Completes `error` from the definition of its caption for that device class
/// and test (each falling back to "frontEnd"): message, code and repair action.
void ApplyCatalog(MdaError& error, std::string_view deviceClass, std::string_view testName);

}  // namespace lanprobe
