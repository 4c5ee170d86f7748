// The rule that chooses a network device's tests, the skip file that switches
// tests off per adapter model, and the factories that build the chosen tests.
#include "tc/network/checks/check_assignment.h"

#include <iterator>
#include <mutex>
#include <utility>

#include "common/debug_log.h"
#include "common/run_mode.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "tc/network/checks/check_table.h"
#include "tc/network/management_library/mapi_check_factory.h"
#include "tc/network/network_device.h"

namespace lanprobe {
namespace {

// A relative path, so it is resolved against the process's working directory.
constexpr const char* kSkipFile = "./nwtestskip.xml";

// Fields in order: test name, caption, description, a number passed unchanged in the
// VendorTestRequest, and the class that builds the test. Caption and description are translated
// only when a test is attached.
constexpr VendorTestRow kMacReg = {
    "MACRegTest", "MAC register test",
    "This test verifies that the NIC's MAC registers are working properly", 0, "MAPIBaseTest"};
constexpr VendorTestRow kMiiReg = {
    "MIIRegTest", "MII register test",
    "This test verifies that the NIC's MII registers are working properly", 1, "MAPIBaseTest"};
constexpr VendorTestRow kEeprom = {"EEPROMTest", "EEPROM test",
                                   "This test verifies that the NIC's EEPROM is working properly",
                                   2, "MAPIBaseTest"};
constexpr VendorTestRow kIntMem = {"IntMemTest", "Internal memory test",
                                   "Tests the memory regions of the adaptor's main registers.", 3,
                                   "MAPIBaseTest"};
constexpr VendorTestRow kInterrupt = {
    "InterruptTest", "Interrupt test",
    "This test disables interrupts and then tests that no interrupts can be generated (no "
    "interrupts = PASSED). If the adaptor is not sharing an IRQ, then it also enables interrupts "
    "and then tests that interrupts can be generated (no interrupts = FAILED).",
    4, "MAPIBaseTest"};
constexpr VendorTestRow kMacLoopback = {
    "MacLoopbackTest", "MAC loopback test",
    "Verifies the NIC is working properly by transmitting and receiving data through the MAC", 5,
    "MAPIBaseTest"};
constexpr VendorTestRow kPhyLoopback = {
    "PhyLoopbackTest", "PHY loopback test",
    "Verifies the NIC is working properly by transmitting and receiving data through the PHY", 6,
    "MAPIBaseTest"};
constexpr VendorTestRow kExtLoopback = {
    "ExtLoopbackTest", "External loopback test",
    "Verifies the NIC is working properly by transmitting and receiving data through the "
    "external loopback",
    7, "MAPIExtLoopbackTest"};
constexpr VendorTestRow kLed = {"LEDTest", "LED test",
                                "This test verifies that the NIC's LEDs work properly", 9,
                                "MAPILedTest"};
constexpr VendorTestRow kFifo = {
    "NicFIFOTest", "FIFO test",
    "Verifies the NIC FIFO buffers and internal memory are working properly", 12, "MAPIBaseTest"};
constexpr VendorTestRow kNicLink = {"NicLinkTest", "NIC Link test",
                                    "This test verifies the NIC link is detected properly", 11,
                                    "MAPIBaseTest"};
constexpr VendorTestRow kNicSpeed = {
    "NicSpeedTest", "OEM Speed test",
    "Verifies the NIC transmit and receive speed is properly detected", 13, "MAPISpeedTest"};
constexpr VendorTestRow kCpu = {"CPUTest", "CPU test",
                                "This test verifies that the NIC's CPU is working properly", 8,
                                "MAPIBaseTest"};

// Tests are attached in array order, not in the order of their numbers.
constexpr VendorTestRow kBroadcomRows[] = {
    kMacReg,      kMiiReg, kEeprom, kIntMem,  kInterrupt, kMacLoopback, kPhyLoopback,
    kExtLoopback, kLed,    kFifo,   kNicLink, kNicSpeed,  kCpu};
constexpr VendorTestRow kNetXenRows[] = {kMacReg, kInterrupt, kEeprom, kExtLoopback, kLed};

// Names are compared by content. Only the PHY loopback, external loopback and LED rows can ever be
// skipped; every other row always stays.
bool Skipped(const VendorTestRow& row, const SkipFlags& skip) {
  const std::string_view name = row.name;
  return (name == kPhyLoopback.name && skip.phyLoopback) ||
         (name == kExtLoopback.name && skip.extLoopback) || (name == kLed.name && skip.led);
}

// The mutex guards both factories. AttachNetworkTests copies them under it, so tests are built
// without the lock held, and a factory replaced meanwhile does not affect an attach already under
// way.
std::mutex factoryMutex;
NetworkTestFactory networkFactory;
VendorTestFactory vendorFactory;

// Reads one skip attribute of an applying Type element.
void ApplySkip(const XmlObject& type, const char* attribute, bool& flag) {
  const XmlAttribute* value = type.FindAttribute(attribute);
  if (value == nullptr) return;
  DebugPrint("%s(%s)\n", attribute, value->value.c_str());
  if (value->value == "No") {
    DebugPrint("...Skipping %s\n", attribute);
    flag = true;
  }
}

}  // namespace

// The spans view static arrays and stay valid for the life of the program.
std::span<const VendorTestRow> BroadcomTestRows() {
  return kBroadcomRows;
}
std::span<const VendorTestRow> NetXenTestRows() {
  return kNetXenRows;
}

// Outside factory mode, and when the file is absent, unreadable or has another root, every flag
// stays false.
SkipFlags ReadSkipFlags(const std::string& description) {
  SkipFlags skip;
  if (!IsFactory()) return skip;
  DebugPrint("Skipping tests for %s\n", description.c_str());
  XmlObject document;
  try {
    if (!document.LoadFile(kSkipFile)) return skip;
  } catch (const ParseError&) {
    // The file is optional: a damaged one switches nothing off.
    DebugPrint("Network Tests skip file unreadable\n");
    return skip;
  }
  DebugPrint("Network Tests skip file loaded\n");
  // The root's name is compared exactly, unlike element names elsewhere.
  if (document.name != "NetworkAdapterTests") return skip;
  DebugPrint("NetworkTestsTag found\n");
  // std::as_const selects the const overload, which yields const pointers.
  const std::vector<const XmlObject*> types = std::as_const(document).FindChildren("Type");
  DebugPrint("TypeList.Size() = %d\n", static_cast<int>(types.size()));
  int number = 0;
  for (const XmlObject* type : types) {
    ++number;
    const std::string name = type->GetAttribute("Name");
    DebugPrint("Checking NIC %d (%s)\n", number, name.c_str());
    // A Type applies when its Name is a substring of the description, so "X520" matches "Intel
    // X520-2". An empty Name matches every description, since find of an empty string returns 0.
    if (description.find(name) == std::string::npos) continue;
    ApplySkip(*type, "MacRangeCheckTest", skip.macRange);
    ApplySkip(*type, "ExtLoopbackTest", skip.extLoopback);
    ApplySkip(*type, "PhyLoopbackTest", skip.phyLoopback);
    ApplySkip(*type, "LEDTest", skip.led);
  }
  return skip;
}

// These literals match the upper-case four-digit form that DiscoverAdapters stores, so lower-case
// IDs would not match.
bool IsMellanoxException(const NetworkDevice& device) {
  return device.vendorId() == "15B3" && device.deviceId() == "673C" &&
         device.subVendorId() == "1F7A" &&
         (device.subsystemId() == "1782" || device.subsystemId() == "1718");
}

// Traced cases: in factory mode with an IP address and no exception, all groups are added. In
// factory mode without an IP, the address group is left out. Outside factory mode and without
// catalog, the list is empty. With catalog outside factory mode, the adapter and vendor groups
// come without skips, since ReadSkipFlags reads nothing there.
std::vector<AssignedTest> AssignTests(const NetworkDevice& device, bool catalog) {
  std::vector<AssignedTest> tests;
  const bool factory = IsFactory();
  const bool mellanox = IsMellanoxException(device);
  auto addGroup = [&tests](AssignmentGroup group, const SkipFlags& skip) {
    for (const NetworkTestClass& row : NetworkTestClasses()) {
      if (row.group != group) continue;
      // The address group is given empty skip flags, so MACRangeTest is dropped only from the
      // adapter group when the skip file asks for it.
      if (std::string_view(row.testName) == "MACRangeTest" && skip.macRange) continue;
      tests.push_back({row.className, row.testName});
    }
  };
  if (factory && (catalog || (!device.ipAddress().empty() && !mellanox))) {
    addGroup(AssignmentGroup::kAddress, {});
  }
  // Devices under the exception receive adapter and vendor tests only when catalog is set.
  if (!(catalog || (factory && !mellanox))) return tests;

  const SkipFlags skip = ReadSkipFlags(device.description());
  addGroup(AssignmentGroup::kAdapter, skip);
  std::span<const VendorTestRow> vendorRows;
  // The manufacturer is compared exactly; any other manufacturer gets only the generic groups.
  if (device.manufacturer() == "Broadcom") vendorRows = kBroadcomRows;
  if (device.manufacturer() == "NetXen") vendorRows = kNetXenRows;
  for (const VendorTestRow& row : vendorRows) {
    // The row pointer refers into a static array, so it outlives the returned list. A non-null
    // pointer is what routes the test to the vendor factory.
    if (!Skipped(row, skip)) tests.push_back({row.className, row.name, &row});
  }
  return tests;
}

// An empty factory makes AttachNetworkTests fall back on the built-in maker.
void SetNetworkTestFactory(NetworkTestFactory factory) {
  std::lock_guard<std::mutex> lock(factoryMutex);
  networkFactory = std::move(factory);
}

void SetVendorTestFactory(VendorTestFactory factory) {
  std::lock_guard<std::mutex> lock(factoryMutex);
  vendorFactory = std::move(factory);
}

void AttachNetworkTests(NetworkDevice& device, XmlObject& element, bool catalog) {
  NetworkTestFactory makeGeneric;
  VendorTestFactory makeVendor;
  {
    std::lock_guard<std::mutex> lock(factoryMutex);
    makeGeneric = networkFactory;
    makeVendor = vendorFactory;
  }
  // Tests are built in assignment order. A factory that returns null for a class gives no test,
  // and the device is left unchanged for it.
  for (const AssignedTest& assigned : AssignTests(device, catalog)) {
    std::unique_ptr<Test> test;
    if (assigned.vendor == nullptr) {
      test = makeGeneric ? makeGeneric(assigned.className, device)
                         : MakeGenericNetworkTest(assigned.className, device);
    } else {
      const VendorTestRow& row = *assigned.vendor;
      // The untranslated caption and description are kept in the static rows; each request gets
      // freshly translated copies.
      const VendorTestRequest request{row.className, row.name, row.number, Translate(row.caption),
                                      Translate(row.description)};
      test = makeVendor ? makeVendor(request, device) : MakeVendorLibraryTest(request, device);
    }
    // A device described again keeps the tests it has: one of them may be running.
    if (test) device.reattachTest(std::move(test), element);
  }
}

}  // namespace lanprobe
