// The table of the management library's test classes, the lookups, and the registration of
// every class with the persistence factory.
#include "tc/network/management_library/mapi_check_factory.h"

#include "tc/network/checks/check_class.h"
#include "tc/network/management_library/mapi_check.h"

namespace lanprobe {
namespace {

// Builds a test of class T from the request's name, number, caption and description, passing the
// device by address. Each row's make pointer is one instantiation of this template.
template <class T>
std::unique_ptr<Test> Make(const VendorTestRequest& request, NetworkDevice& device) {
  return std::make_unique<T>(request.name, &device, request.number, request.caption,
                             request.description);
}

// One table row: the class name as given, T's type_info for FindVendorTestClass, the builder
// MakeVendorLibraryTest calls, and the empty-object builder for the persistence factory.
template <class T>
constexpr VendorTestClass Row(const char* className) {
  return {className, &typeid(T), Make<T>, CreateTestClass<T>};
}

constexpr VendorTestClass kClasses[] = {
    Row<MAPIBaseTest>("MAPIBaseTest"),
    Row<MAPILedTest>("MAPILedTest"),
    Row<MAPISpeedTest>("MAPISpeedTest"),
    Row<MAPIExtLoopbackTest>("MAPIExtLoopbackTest"),
};

// Runs during static initialization, so the rows reach RegisterTestClasses before main; the flag
// itself is never read.
[[maybe_unused]] const bool registered = RegisterTestClasses(kClasses);

}  // namespace

std::span<const VendorTestClass> VendorTestClasses() {
  return kClasses;
}

const VendorTestClass* FindVendorTestClass(const std::type_info& type) {
  return FindTestClassRow(kClasses, type);
}

std::unique_ptr<Test> MakeVendorLibraryTest(const VendorTestRequest& request,
                                            NetworkDevice& device) {
  // Linear search by exact string comparison; the first row with the name wins.
  for (const VendorTestClass& row : kClasses) {
    if (request.className == row.className) return row.make(request, device);
  }
  return nullptr;
}

}  // namespace lanprobe
