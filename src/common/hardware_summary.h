// The bridge to the hardware-summary library (libkorvex_dl.so): XML summaries.
#pragma once

#include <string>

namespace lanprobe {

/// Each answers the library's XML text, or "<error>Failed to load <Name>
/// function in libkorvex_dl.so!!!</error>" when the library lacks the entry
/// point. The library is loaded on the first call and kept; when it cannot be
/// loaded the call raises std::runtime_error (see LoadLibraryOrThrow) and the
/// next call tries again.
std::string GetPCISummary();
std::string GetIPMISummary();
std::string GetPCISlotSummary();
std::string GetCimLogicalDevices();

/// Loads `path` in place of libkorvex_dl.so from the next call on (the library
/// loaded so far is released); an empty path restores the real library.
void SetSummaryLibraryForTesting(std::string path);

}  // namespace lanprobe
