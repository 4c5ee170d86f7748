// The choice of the duplicate MAC address register's back end.
#include "tc/network/mac_register.h"

#include "common/settings.h"
#include "tc/network/db_mac_register.h"
#include "tc/network/xml_mac_register.h"

namespace lanprobe {

std::unique_ptr<MacRegister> OpenMacRegister() {
  // A database named in the setting; libpq is loaded only then.
  const char* conninfo = ReadSetting(Setting::kRegister);
  if (conninfo != nullptr && *conninfo != '\0') return std::make_unique<DbMacRegister>(conninfo);
  // The shared file ./dupmaclist.xml, which needs no set-up.
  return std::make_unique<XmlMacRegister>();
}

}  // namespace lanprobe
