// The DHCP server of an interface, read from the lease files that DHCP clients leave behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// FindDhcpServer for many interfaces: the lease directories are listed once, when first
/// needed, rather than once for each interface. For one pass over the interfaces.
class DhcpLeaseFinder {
 public:
  /// FindDhcpServer for an interface whose ifindex file was read already (nullopt when it
  /// could not be).
  std::string Find(const std::string& interfaceName, std::optional<int64_t> ifindex) const;

  struct LeaseFile {
    std::filesystem::file_time_type modified;
    std::string name;
  };

 private:
  static std::vector<LeaseFile> List(const std::string& directory);
  const std::vector<LeaseFile>& Listing(std::optional<std::vector<LeaseFile>>& cache,
                                        const char* directory) const;
  std::string FromNetworkManager(const std::string& interfaceName) const;
  std::string FromDhclient(const std::string& interfaceName) const;

  // Each newest first; listed at first use.
  mutable std::optional<std::vector<LeaseFile>> networkManager_, dhcp_, dhclient_;
};

}  // namespace lanprobe
