// The DHCP server of an interface, read from the lease files that DHCP clients leave behind.
#pragma once

#include <string>
#include <string_view>

namespace lanprobe {

/// SERVER_ADDRESS of a lease in systemd-networkd's KEY=VALUE form (also written by
/// NetworkManager's internal client); empty when absent or not an IPv4 address.
std::string ParseNetworkdLease(std::string_view text);

/// The dhcp-server-identifier of the last `lease { ... }` block that names `interfaceName`
/// in dhclient's lease format; empty when there is none.
std::string ParseDhclientLeases(std::string_view text, std::string_view interfaceName);

/// Looks under the sysroot in turn at systemd-networkd's lease for the interface's ifindex,
/// NetworkManager's lease files for the interface, and dhclient's lease files; the first
/// one that names a server wins. Empty when none does.
std::string FindDhcpServer(const std::string& interfaceName);

}  // namespace lanprobe
