// The table of the management library's test classes: each class's name and how to build it.
// The test assignment and the persistence factory both read it.
#pragma once

#include <memory>
#include <span>
#include <typeinfo>

#include "tc/network/checks/check_assignment.h"

namespace lanprobe {

struct VendorTestClass {
  const char* className;
  const std::type_info* type;
  std::unique_ptr<Test> (*make)(const VendorTestRequest& request, NetworkDevice& device);
  /// An empty object, for the persistence factory.
  std::unique_ptr<Persistent> (*create)();
};

/// Every test class of the management library.
std::span<const VendorTestClass> VendorTestClasses();

/// The row of a class by its type; nullptr when it has none.
const VendorTestClass* FindVendorTestClass(const std::type_info& type);

/// The test of the request's class ("MAPIBaseTest", "MAPILedTest", "MAPISpeedTest",
/// "MAPIExtLoopbackTest") for `device`; nullptr for any other class.
std::unique_ptr<Test> MakeVendorLibraryTest(const VendorTestRequest& request,
                                            NetworkDevice& device);

}  // namespace lanprobe
