// The tests of the component's catalog and their parameters, for `lanprobe run --help`.
#pragma once

#include <string>
#include <vector>

#include "check_entry.h"

namespace lanprobe::cli {

/// The help text listing `tests` with their captions and own parameters.
std::string FormatCatalogHelp(const std::vector<TestEntry>& tests);

/// Loads the component, asks for its catalog and formats it; when that fails, a line
/// saying why, so that the rest of the help still prints. Never throws.
std::string LoadCatalogHelp();

}  // namespace lanprobe::cli
