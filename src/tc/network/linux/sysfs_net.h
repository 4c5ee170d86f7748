// Small, bounded readers for the files of /sys/class/net and of PCI functions in sysfs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "pci_ids/linux/resolved_path.h"

namespace lanprobe {

/// True for a name the kernel could give an interface: 1 to 15 characters, no '/', no
/// white space, not "." or "..". Guards every path built from a caller's name.
bool IsInterfaceName(std::string_view name);

/// The interface's directory under the sysroot ("<sysroot>/sys/class/net/<name>").
std::string InterfaceDirectory(std::string_view name);

/// True when the sysroot is the machine's own root, so that live queries (ioctl,
/// getifaddrs) describe the same system as the files.
bool SysrootIsRealRoot();

/// True when the interface is the running kernel's: the sysroot is the real root, or the
/// interface's `address` file in the sysroot leads into the live /sys (a tree that links a
/// live interface in). Live queries (getifaddrs) then describe it.
bool IsLiveInterface(std::string_view name);

/// The first `maxBytes` bytes of a file (at most 4096); nullopt when it cannot be opened or
/// read. Never blocks on a FIFO.
std::optional<std::string> ReadFileBytes(const std::string& path, size_t maxBytes);

/// The first line of a small file without surrounding blanks; nullopt when it cannot be
/// read. At most 4096 bytes are read.
std::optional<std::string> ReadFirstLine(const std::string& path);

/// A whole-line decimal number ("1000", "-1"); nullopt when unreadable or not a number.
std::optional<int64_t> ReadDecimalFile(const std::string& path);

/// A whole-line hexadecimal number with or without "0x" ("0x8086"); nullopt otherwise.
std::optional<uint32_t> ReadHexFile(const std::string& path);

}  // namespace lanprobe
