// The failure marker file a factory line looks for after a failed run.
#pragma once

#include <string>

namespace lanprobe {

/// In factory mode on the diagnostics CD, leaves "./<name>.failure.version" holding
/// the version line, once; later calls leave it untouched. Names that are not a
/// plain file name (a path separator, "..") write nothing.
void CreateFailureMarker(const std::string& componentName);

}  // namespace lanprobe
