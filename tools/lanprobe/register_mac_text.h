// MAC addresses as an operator types them, turned into the register's own text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lanprobe::cli {

/// `text` as the register holds an address, "AA-BB-CC-DD-EE-FF", from the usual spellings in
/// any case: six pairs joined by ':' or by '-' (one separator throughout), three groups of four
/// joined by '.', or twelve digits. nullopt for anything else.
std::optional<std::string> RegisterMacText(std::string_view text);

}  // namespace lanprobe::cli
