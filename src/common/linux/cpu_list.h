// Reading the kernel's CPU list text ("0-3,8,10-11") as a processor mask.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lanprobe {

/// The processors 0 to 63 named by a CPU list (processors above 63 are left
/// out); nullopt when the text is malformed or names none of processors 0 to 63.
std::optional<uint64_t> ParseCpuList(std::string_view text);

}  // namespace lanprobe
