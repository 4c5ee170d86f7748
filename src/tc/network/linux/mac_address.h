// An interface's permanent hardware address: from the driver when possible, else from sysfs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lanprobe {

using MacBytes = std::array<uint8_t, 6>;

/// Six colon-separated hexadecimal pairs as sysfs writes them ("3c:97:0e:11:22:33");
/// nullopt for anything else (other lengths, such as InfiniBand's 20 bytes, included).
std::optional<MacBytes> ParseMacText(std::string_view text);

/// "3C-97-0E-11-22-33".
std::string FormatMac(const MacBytes& mac);

/// The interface's permanent address, formatted; empty when it cannot be read. On the
/// machine's own root the driver is asked first (ethtool), since `address` may have been
/// changed by the administrator; a driver without the query, or one that answers all zero,
/// falls back to sysfs `address`. Under any other sysroot only the file is read.
std::string ReadAdapterMac(const std::string& interfaceName);

}  // namespace lanprobe
