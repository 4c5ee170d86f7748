// What the socket layer needs to know of an adapter to keep traffic on it.
#pragma once

#include <string>

namespace lanprobe {

struct AdapterBinding {
  std::string interfaceName;  ///< the adapter's kernel interface ("enp3s0")
  std::string ipv4Address;    ///< its dotted IPv4 address
};

}  // namespace lanprobe
