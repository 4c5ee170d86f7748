// The choice of the duplicate MAC address register's back end.
#include "tc/network/mac_register.h"

#include "tc/network/xml_mac_register.h"

namespace lanprobe {

std::unique_ptr<MacRegister> OpenMacRegister() {
  // The shared file ./dupmaclist.xml, which needs no set-up.
  return std::make_unique<XmlMacRegister>();
}

}  // namespace lanprobe
