// The directory where the component keeps the files it writes (MAC lists).
#pragma once

#include <string>

namespace lanprobe {

/// QXDIAGSWRITEDIR without a trailing backslash or slash when it names an existing
/// directory, else ".". `value` is the variable's value (nullptr when unset).
std::string FindWriteDirectory(const char* value);
/// FindWriteDirectory of the environment, computed once per process.
const std::string& WriteDirectory();

}  // namespace lanprobe
