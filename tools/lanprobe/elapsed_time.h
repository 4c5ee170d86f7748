// Reading back the run time that the component writes into a test result.
#pragma once

#include <optional>
#include <string>

namespace lanprobe::cli {

/// Seconds from the component's `testTime` text: "< 1 ms" (0), "7 ms", " 0:00:01",
/// "00:00:01" or "0.00.01"; nullopt for any other text.
std::optional<double> ElapsedSeconds(const std::string& text);

}  // namespace lanprobe::cli
