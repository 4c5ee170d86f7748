// The vendor-library test classes by name, for the test assignment and the persistence factory.
#include "tc/network/management_library/mapi_check_factory.h"

#include <string_view>

#include "common/persistence_factory.h"
#include "tc/network/management_library/mapi_check.h"

namespace lanprobe {
namespace {

// Here rather than beside each class: this file is what links the classes in.
const PersistentRegistrar<MAPIBaseTest> kBaseRegistrar;
const PersistentRegistrar<MAPILedTest> kLedRegistrar;
const PersistentRegistrar<MAPISpeedTest> kSpeedRegistrar;
const PersistentRegistrar<MAPIExtLoopbackTest> kExtLoopbackRegistrar;

template <class T>
std::unique_ptr<Test> Make(const VendorTestRequest& request, NetworkDevice& device) {
  return std::make_unique<T>(request.name, &device, request.number, request.caption,
                             request.description);
}

}  // namespace

std::unique_ptr<Test> MakeVendorLibraryTest(const VendorTestRequest& request,
                                            NetworkDevice& device) {
  const std::string_view name = request.className;
  if (name == MAPIBaseTest::kClassName) return Make<MAPIBaseTest>(request, device);
  if (name == MAPILedTest::kClassName) return Make<MAPILedTest>(request, device);
  if (name == MAPISpeedTest::kClassName) return Make<MAPISpeedTest>(request, device);
  if (name == MAPIExtLoopbackTest::kClassName) return Make<MAPIExtLoopbackTest>(request, device);
  return nullptr;
}

}  // namespace lanprobe
