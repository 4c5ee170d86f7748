// Adapter discovery: records from the platform become named, identified devices.
#include "tc/network/adapter_discovery.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "common/board_list.h"
#include "common/debug_log.h"
#include "common/translation.h"
#include "common/xml_query.h"
#include "tc/network/adapter_enumeration.h"
#include "tc/network/network_device.h"
#include "tc/network/pci_device_name.h"
#include "tc/network/pci_summary.h"

namespace lanprobe {
namespace {

// Reads exactly four hex digits starting at `start`, in either case, so "8086" gives 0x8086. Text
// too short to hold them, or any character that is not a hex digit, gives nullopt; four digits
// never exceed 0xFFFF.
std::optional<uint16_t> HexField(const std::string& text, size_t start) {
  if (text.size() < start + 4) return std::nullopt;
  uint16_t value = 0;
  for (size_t i = start; i < start + 4; ++i) {
    const char c = text[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
    if (digit < 0) return std::nullopt;
    value = static_cast<uint16_t>(value * 16 + digit);
  }
  return value;
}

// Upper-case and zero-padded, so 0x15b3 gives "15B3" and 0x9 gives "0009". This is the form that
// the summary's properties and the identifier literals in the test assignment are compared
// against.
std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// The device name: the summary already holds it from pci.ids, so the database is only read
// again for a function the summary lacks (a failed summary, a device that appeared since).
std::string DeviceNameOf(const NetworkDevice& device, const PciIds& ids,
                         const PciSummary& summary) {
  // The summary's entry for this bus location is used only when its vendor and device IDs equal
  // the decoded ones. An entry left from a card that has since been replaced in the slot therefore
  // falls through to the pci.ids lookup, as does an empty description.
  const XmlObject* structure =
      summary.findFunction(device.bus(), device.pciDevice(), device.pciFunction());
  if (structure != nullptr && GetPropertyValue(*structure, "vendorID") == Hex4(ids.vendor) &&
      GetPropertyValue(*structure, "deviceID") == Hex4(ids.device)) {
    std::string name = structure->GetAttribute("description");
    if (!name.empty()) return name;
  }
  return LookupPciDeviceName(ids.vendor, ids.device);
}

}  // namespace

// Parsing starts at the first "PCI", so any prefix before it is ignored.
std::optional<PciIds> DecodeHardwareId(const std::string& hardwareId) {
  const size_t at = hardwareId.find("PCI");
  if (at == std::string::npos) return std::nullopt;
  const std::string id = hardwareId.substr(at);
  // Field offsets (vendor, device, subsystem, subsystem vendor) of the two forms.
  size_t offsets[4];
  if (id.compare(0, 4, "PCI\\") == 0) {
    // In the backslash form "PCI\VEN_8086&DEV_1533&SUBSYS_00008086", the fields start at 8 (8086),
    // 17 (1533), 29 (subsystem 0000) and 33 (subsystem vendor 8086).
    offsets[0] = 8, offsets[1] = 17, offsets[2] = 29, offsets[3] = 33;
  } else if (id.compare(0, 4, "PCI_") == 0) {
    // The underscore form puts the device field at 4, before the vendor field at 8.
    offsets[0] = 8, offsets[1] = 4, offsets[2] = 20, offsets[3] = 24;
  } else {
    return std::nullopt;
  }
  auto vendor = HexField(id, offsets[0]);
  auto device = HexField(id, offsets[1]);
  auto subsystem = HexField(id, offsets[2]);
  auto subsystemVendor = HexField(id, offsets[3]);
  if (!vendor || !device || !subsystem || !subsystemVendor) return std::nullopt;
  // PciIds lists the subsystem vendor before the subsystem, the reverse of the order in which they
  // are read, so the two are swapped here.
  return PciIds{*vendor, *device, *subsystemVendor, *subsystem};
}

// The returned name is stored as the device's manufacturer, and the test assignment compares it
// exactly (for example with "Broadcom") to choose vendor-specific tests.
const char* ManufacturerOf(uint16_t vendor) {
  switch (vendor) {
    case 0x8086:
      return "Intel";
    case 0x14E4:
      return "Broadcom";
    case 0x15B3:
      return "Mellanox";
    default:
      return "QX";
  }
}

// `counter` advances only when a device is inserted, so an adapter without a decodable PCI ID
// leaves no gap in the eth names or the caption numbers. `summary` is dereferenced below, so the
// caller must have fetched it first.
void DiscoverAdapters(DeviceSet& devices) {
  const std::shared_ptr<const PciSummary> summary = CurrentPciSummary();
  int counter = 0;
  for (const AdapterRecord& record : EnumerateAdapters()) {
    auto device = std::make_unique<NetworkDevice>("eth" + std::to_string(counter));
    device->setMacAddress(record.macAddress);
    device->setLinkActive(record.linkActive);
    device->setDevicePath(record.devicePath);
    const std::string caption = Translate("Network Controller") + " " + std::to_string(counter + 1);
    device->setCaption(caption);
    // A bus of -1 means the location is unknown, and then bus, device and function are all left
    // unset on the device.
    if (record.bus >= 0) {
      device->setBus(std::to_string(record.bus));
      device->setPciDevice(std::to_string(record.device));
      device->setPciFunction(std::to_string(record.function));
    }
    device->setInterfaceId(record.interfaceName);
    device->setIpAddress(record.ipAddress);
    device->setDhcpServer(record.dhcpServer);

    DebugPrint("Before Getting SPDRP_HARDWAREID\n");
    const std::optional<PciIds> ids = DecodeHardwareId(record.hardwareId);
    DebugPrint("After Getting SPDRP_HARDWAREID %4x\n", ids ? ids->vendor : 0u);
    // An adapter without a readable PCI hardware ID is not one of ours.
    if (!ids) continue;
    device->setVendorId(Hex4(ids->vendor));
    device->setDeviceId(Hex4(ids->device));
    device->setSubVendorId(Hex4(ids->subsystemVendor));
    device->setSubsystemId(Hex4(ids->subsystem));
    device->setManufacturer(ManufacturerOf(ids->vendor));
    const std::string deviceName = DeviceNameOf(*device, *ids, *summary);
    // The name falls back to the numbered caption when no name is found, and a board name, when
    // GetBoardName finds one, replaces both.
    device->setDescription(deviceName.empty() ? caption : deviceName);
    std::string boardName;
    if (GetBoardName(boardName, ids->vendor, ids->device, ids->subsystemVendor, ids->subsystem,
                     &summary->document())) {
      device->setDescription(boardName);
    }
    devices.Insert(std::move(device));
    ++counter;
  }
}

// The std::map orders adapters by the tuple: bus, device and function as numbers, then the MAC as
// text. Buses 3 and 10 therefore come in that order, where a text comparison would put "10" first.
// emplace keeps the first adapter for a key, so a later adapter with an equal key gets no caption.
std::vector<NumberedCaption> NumberCaptions(const DeviceSet& devices) {
  using Key = std::tuple<int, int, int, std::string>;
  std::map<Key, NetworkDevice*> byLocation;
  for (Device* device : devices.Snapshot()) {
    auto* adapter = dynamic_cast<NetworkDevice*>(device);
    if (adapter == nullptr) continue;
    byLocation.emplace(
        Key{std::atoi(adapter->bus().c_str()), std::atoi(adapter->pciDevice().c_str()),
            std::atoi(adapter->pciFunction().c_str()), adapter->macAddress()},
        adapter);
  }
  std::vector<NumberedCaption> captions;
  int number = 1;
  for (auto& [key, adapter] : byLocation) {
    // Numbers count from 1 in map order, independent of the eth names that enumeration order gave.
    const std::string caption = Translate("Network Controller") + " " + std::to_string(number++);
    DebugPrint("Bus-Device-Function-%d %d %d Caption: %s \n", std::get<0>(key), std::get<1>(key),
               std::get<2>(key), caption.c_str());
    captions.push_back({adapter, caption});
  }
  return captions;
}

}  // namespace lanprobe
