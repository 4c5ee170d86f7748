// A test class's name from its row: the network tests' table, then the management library's.
#include "tc/network/checks/check_class.h"

#include "tc/network/checks/check_table.h"
#include "tc/network/management_library/mapi_check_factory.h"

namespace lanprobe {

const char* TestClassName(const std::type_info& type) {
  if (const NetworkTestClass* row = FindNetworkTestClass(type)) return row->className;
  if (const VendorTestClass* row = FindVendorTestClass(type)) return row->className;
  return "";
}

}  // namespace lanprobe
