// An interface's permanent hardware address: from the driver when possible, else from sysfs.
#include "tc/network/linux/mac_address.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tc/network/linux/sysfs_net.h"

namespace lanprobe {
namespace {

// Value of one hexadecimal digit in either case, or -1 for any other character, which ParseMacText
// takes as a rejection of the whole text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Asks the driver, through the SIOCETHTOOL ioctl, for the permanent address. The request buffer is
// an ethtool_perm_addr header whose size tells the kernel how much room follows, and on return the
// header holds the length the driver wrote. Only a 6-byte answer that is not all zero counts;
// every failure gives nullopt so that the caller falls back to sysfs.
std::optional<MacBytes> ReadPermanentMac(const std::string& interfaceName) {
  // The header is followed by room for the longest hardware address (MAX_ADDR_LEN).
  constexpr size_t kRoom = 32;
  alignas(ethtool_perm_addr) unsigned char request[sizeof(ethtool_perm_addr) + kRoom] = {};
  ethtool_perm_addr header{};
  header.cmd = ETHTOOL_GPERMADDR;
  header.size = kRoom;
  std::memcpy(request, &header, sizeof header);
  ifreq ifr{};
  // The copy stops one byte short of ifr_name's size, and ifr was zero-initialised, so the name
  // always ends in a zero byte.
  std::memcpy(ifr.ifr_name, interfaceName.data(),
              std::min(interfaceName.size(), sizeof ifr.ifr_name - 1));
  ifr.ifr_data = reinterpret_cast<char*>(request);

  // Any socket serves as the handle for the ioctl; it is closed right after the one call.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  const int rc = ::ioctl(fd, SIOCETHTOOL, &ifr);
  ::close(fd);
  if (rc != 0) return std::nullopt;
  std::memcpy(&header, request, sizeof header);
  // The kernel rewrites size to the real address length, so a 20-byte InfiniBand address or any
  // other length is rejected here.
  if (header.size != 6) return std::nullopt;
  MacBytes mac{};
  std::memcpy(mac.data(), request + sizeof header, mac.size());
  if (std::all_of(mac.begin(), mac.end(), [](uint8_t b) { return b == 0; })) return std::nullopt;
  return mac;
}

}  // namespace

std::optional<MacBytes> ParseMacText(std::string_view text) {
  // 17 is six two-digit pairs plus five colons. Pair i starts at offset 3*i: in
  // "3c:97:0e:11:22:33", pair 2 is text[6..7] = "0e", giving 0x0e.
  if (text.size() != 17) return std::nullopt;
  MacBytes mac{};
  for (size_t i = 0; i < mac.size(); ++i) {
    const int high = HexDigit(text[i * 3]);
    const int low = HexDigit(text[i * 3 + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The last pair has nothing after it, so only the first five separators are checked.
    if (i + 1 < mac.size() && text[i * 3 + 2] != ':') return std::nullopt;
    mac[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return mac;
}

std::string FormatMac(const MacBytes& mac) {
  // Five "XX-" groups and a final "XX" make 17 characters, plus the terminating zero.
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

std::string ReadAdapterMac(const std::string& interfaceName) {
  // Refuses names that could leave /sys/class/net or overflow ifr_name before any path or ioctl is
  // built from them.
  if (!IsInterfaceName(interfaceName)) return {};
  if (SysrootIsRealRoot()) {
    if (const std::optional<MacBytes> mac = ReadPermanentMac(interfaceName)) return FormatMac(*mac);
  }
  const std::optional<std::string> text =
      ReadFirstLine(InterfaceDirectory(interfaceName) + "/address");
  if (!text) return {};
  const std::optional<MacBytes> mac = ParseMacText(*text);
  return mac ? FormatMac(*mac) : std::string();
}

}  // namespace lanprobe
