// Which tests a network device gets: the vendor-library test tables (the generic tests
// are in checks/check_table.h), the skip file ./nwtestskip.xml, and the factories that build tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framework/check.h"

namespace lanprobe {

class NetworkDevice;
class XmlObject;

/// One vendor-library test; the texts are English (translated when built).
struct VendorTestRow {
  const char* name;
  const char* caption;
  const char* description;
  uint16_t number;
  const char* className;
};

/// The vendor-library tests of Broadcom and of NetXen adapters, in their order
/// (before the skip file is applied).
std::span<const VendorTestRow> BroadcomTestRows();
std::span<const VendorTestRow> NetXenTestRows();

/// Tests switched off for the adapter model by ./nwtestskip.xml.
struct SkipFlags {
  bool macRange = false;
  bool extLoopback = false;
  bool led = false;
  bool phyLoopback = false;
  bool operator==(const SkipFlags&) const = default;
};

/// Reads ./nwtestskip.xml for an adapter with this description; all false
/// outside factory mode or when the file is missing, unreadable or malformed.
SkipFlags ReadSkipFlags(const std::string& description);

/// The adapter identity that never gets tests (see the assignment rule).
bool IsMellanoxException(const NetworkDevice& device);

/// One test the rule chose: a generic test (vendor null) or a vendor test.
struct AssignedTest {
  const char* className;
  const char* name;
  const VendorTestRow* vendor = nullptr;
};

/// The tests the device gets, in order, whether or not their classes exist.
std::vector<AssignedTest> AssignTests(const NetworkDevice& device, bool catalog);

/// Builds a generic test by class name; nullptr when the class does not exist.
using NetworkTestFactory =
    std::function<std::unique_ptr<Test>(const std::string& className, NetworkDevice&)>;
/// A vendor test to build: row identity with translated caption and description.
struct VendorTestRequest {
  std::string className;
  std::string name;
  uint16_t number = 0;
  std::string caption;
  std::string description;
};
/// Builds a vendor-library test; nullptr when its class does not exist.
using VendorTestFactory =
    std::function<std::unique_ptr<Test>(const VendorTestRequest& request, NetworkDevice&)>;

/// Replaces the factories used by AttachNetworkTests; an empty function restores the
/// default: MakeGenericNetworkTest for generic tests, MakeVendorLibraryTest for vendor tests.
void SetNetworkTestFactory(NetworkTestFactory factory);
void SetVendorTestFactory(VendorTestFactory factory);

/// Builds the chosen tests that exist and adds each to the device and its
/// catalog element to `element`.
void AttachNetworkTests(NetworkDevice& device, XmlObject& element, bool catalog);

}  // namespace lanprobe
