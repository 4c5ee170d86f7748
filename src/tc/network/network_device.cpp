// NetworkDevice: saved form, slot and PCI Express link lookup, and the device
// element with the adapter's properties and tests.
#include "tc/network/network_device.h"

#include <atomic>
#include <cstdio>
#include <iterator>
#include <optional>
#include <typeinfo>
#include <vector>

#include "common/board_list.h"
#include "common/debug_log.h"
#include "common/hardware_access.h"
#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/persistence_factory.h"
#include "common/run_mode.h"
#include "common/text_helpers.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "common/xml_query.h"
#include "tc/network/checks/check_assignment.h"
#include "tc/network/interface_counters.h"
#include "tc/network/management_library/bmapi.h"
#include "tc/network/pci_summary.h"

namespace lanprobe {
namespace {

// Only its construction during static initialization matters; nothing reads the object.
const PersistentRegistrar<NetworkDevice> networkDeviceRegistrar;

// Atomic because SetBroadcomFirmwareInfoHook may store while describeDetails loads. nullptr means
// describeDetails falls back to AddVendorFirmwareRevisions.
std::atomic<FirmwareInfoHook> firmwareInfoHook{nullptr};

constexpr uint16_t kIntelVendor = 0x8086;
// ReadConfigWord reads two bytes from this offset of the root port, low byte first.
constexpr uint8_t kLinkStatusOffset = 0xA2;  // word index 0x51

// Property keys by field, in declaration order; nullptr writes nothing. The traffic counters
// sit between the host name and the reserved field before the IPX address.
constexpr auto kKeys = [] {
  // Keys for kMacAddress through kHostName, 33 entries. A nullptr entry, such as the one for
  // kReserved1, is a field that writes no key.
  constexpr const char* kBefore[] = {
      "MAC_ADDR", "ipAddress", "Manufacturer", nullptr,   "FWRev",     "PXERev",      "ASFRev",
      "Bus",      "Dev",       "Func",         "DevID",   "VenID",     "SubDevID",    "SubVenID",
      "Slot",     "IORange",   "Memory",       "IRQ",     "Driver",    "broadcastIP", "onBoot",
      "network",  "netmask",   nullptr,        "ipproto", "interface", nullptr,       nullptr,
      "dns1",     "dns2",      "dns3",         "gateway", "hostname"};
  // Keys for kReserved4 through kXdiagId, 14 entries, starting right after the last traffic
  // counter.
  constexpr const char* kAfter[] = {
      nullptr,   "IPXAddress", "Port",      "Speed",      nullptr, "DHCPSID",    "DHCPGIADDR",
      "DHCPMAC", "",           "DHCPRenew", "DHCPRebind", "NicId", "SiliconRev", "XdiagMap"};
  // Breaks the build if kBefore and the enum drift apart: with 33 keys, kRxPackets must be field
  // 33.
  static_assert(std::size(kBefore) == static_cast<size_t>(NetField::kRxPackets));
  // With the assert above, the three parts fill exactly kNetFieldCount slots (33 + counters + 14 =
  // 70). The loops below then never write past keys or leave a slot unwritten.
  static_assert(std::size(kBefore) + std::size(kInterfaceCounterNames) + std::size(kAfter) ==
                kNetFieldCount);
  // Value-initialized to nullptr, though the three loops overwrite every slot.
  std::array<const char*, kNetFieldCount> keys{};
  size_t i = 0;
  for (const char* key : kBefore) keys[i++] = key;
  for (const char* key : kInterfaceCounterNames) keys[i++] = key;
  for (const char* key : kAfter) keys[i++] = key;
  return keys;
}();
// The counter names map in order onto kRxPackets..kTxWindowErrors, fields 33 to 55. This pins
// their count to that span, 23, so kAfter lines up with kReserved4.
static_assert(static_cast<size_t>(NetField::kRxPackets) + std::size(kInterfaceCounterNames) ==
              static_cast<size_t>(NetField::kTxWindowErrors) + 1);

// Flag 2: listed among the details without a marker.
constexpr PropertyFlag kPropertyListed = static_cast<PropertyFlag>(2);

// One property line: the field whose text is written, the untranslated caption that goes through
// Translate, and the flag handed to AddProperty.
struct PropertyRow {
  NetField field;
  const char* caption;
  PropertyFlag flag;
};

// Written before the category, when set.
constexpr PropertyRow kRevisionRows[] = {
    {NetField::kFirmwareRevision, "Firmware revision", kPropertyListed},
    {NetField::kPxeRevision, "PXE code revision", kPropertyListed},
    {NetField::kAsfRevision, "ASF revision", kPropertyListed},
    {NetField::kNicId, "NIC ID", kPropertyListed},
    {NetField::kSiliconRevision, "Silicon Revision", kPropertyListed},
    {NetField::kXdiagId, "Xdiag ID", kPropertyListed},
};

// Written after the adapter type, when set, in the order the host lists them.
constexpr PropertyRow kDetailRows[] = {
    {NetField::kBroadcast, "Broadcast Address", kPropertyListed},
    {NetField::kOnBoot, "Activated on Boot", kPropertyListed},
    {NetField::kNetwork, "Network", kPropertyListed},
    {NetField::kNetmask, "Netmask", kPropertyListed},
    {NetField::kProtocol, "Protocol", kPropertyListed},
    {NetField::kInterface, "Interface", kPropertyListed},
    {NetField::kDns1, "Primary DNS Server", kPropertyListed},
    {NetField::kDns2, "Secondary DNS Server", kPropertyListed},
    {NetField::kDns3, "Tertiary DNS Server", kPropertyListed},
    {NetField::kHostName, "Host Name", kPropertyListed},
    {NetField::kGateway, "Default Gateway", kPropertyListed},
    {NetField::kRxPackets, "Frames Received Without Errors", kPropertyTechDetail},
    {NetField::kRxBytes, "Total Bytes Received", kPropertyTechDetail},
    {NetField::kRxErrors, "Frames Received with Errors", kPropertyTechDetail},
    {NetField::kRxDropped, "Frames Lost", kPropertyTechDetail},
    {NetField::kRxMulticast, "Multicast Frames Received", kPropertyTechDetail},
    {NetField::kRxCompressed, "Frames Received Compressed", kPropertyTechDetail},
    {NetField::kRxLengthErrors, "Frames Received with Length Errors", kPropertyTechDetail},
    {NetField::kRxOverErrors, "Frames Not Received Due to Overrun", kPropertyTechDetail},
    {NetField::kRxCrcErrors, "Frames Received With CRC or FCS Errors", kPropertyTechDetail},
    {NetField::kRxFrameErrors, "Frames Received with Alignment Error", kPropertyTechDetail},
    {NetField::kRxMissedErrors, "Frames Not Received (missed packet)", kPropertyTechDetail},
    {NetField::kRxFifoErrors, "Frames Received with FIFO Errors", kPropertyTechDetail},
    {NetField::kTxPackets, "Frames Transmitted Without Errors", kPropertyTechDetail},
    {NetField::kTxBytes, "Total Bytes Transmitted", kPropertyTechDetail},
    {NetField::kTxErrors, "Frames Received with Errors", kPropertyTechDetail},
    {NetField::kTxDropped, "Transmit Frames Dropped", kPropertyTechDetail},
    {NetField::kTxCompressed, "Frames Transmitted Compressed", kPropertyTechDetail},
    {NetField::kTxAbortedErrors, "Frames with Aborted Delimeters", kPropertyTechDetail},
    {NetField::kTxCarrierErrors, "Times Carrier Sense Signal Lost During Transmission",
     kPropertyTechDetail},
    {NetField::kTxFifoErrors, "Transmit FIFO Errors", kPropertyTechDetail},
    {NetField::kTxHeartbeatErrors, "Frames Transmitted with Heartbeat Failure",
     kPropertyTechDetail},
    {NetField::kTxWindowErrors, "Transmit Window Errors", kPropertyTechDetail},
    {NetField::kCollisions, "Collisions", kPropertyTechDetail},
    {NetField::kBus, "Bus", kPropertyTechDetail},
    {NetField::kDevice, "Device", kPropertyTechDetail},
    {NetField::kFunction, "Function", kPropertyTechDetail},
    {NetField::kVendorId, "Vendor ID", kPropertyTechDetail},
    {NetField::kDeviceId, "Device ID", kPropertyTechDetail},
    {NetField::kSubVendorId, "Sub Vendor ID", kPropertyTechDetail},
    {NetField::kSubsystemId, "Sub Device ID", kPropertyTechDetail},
    {NetField::kSlot, "Slot", kPropertyTechDetail},
    {NetField::kIoRange, "Input/Output Range", kPropertyTechDetail},
    {NetField::kMemory, "Memory Range", kPropertyTechDetail},
    {NetField::kIrq, "Interrupt Request", kPropertyTechDetail},
    {NetField::kDriver, "Driver", kPropertyTechDetail},
    {NetField::kIpxAddress, "IPX Address", kPropertyTechDetail},
    {NetField::kPort, "Port", kPropertyTechDetail},
    {NetField::kSpeed, "Speed", kPropertyListed},
    {NetField::kManufacturer, "Manufacturer", kPropertyListed},
    {NetField::kDhcpServer, "DHCP Server IP address", kPropertyListed},
    {NetField::kDhcpGateway, "DHCP Server Gateway Address", kPropertyListed},
    {NetField::kDhcpMac, "DHCP Server MAC address", kPropertyListed},
    {NetField::kDhcpLeaseTime, "DHCP Lease time", kPropertyListed},
    {NetField::kDhcpRenewal, "DHCP Renewal time", kPropertyListed},
    {NetField::kDhcpRebind, "DHCP Rebind", kPropertyListed},
};

// The saved text fields, in the order of the saved form.
std::vector<NetField> SavedFields() {
  std::vector<NetField> order;
  // Appends the inclusive span first..last in enum order.
  auto range = [&order](NetField first, NetField last) {
    for (size_t i = static_cast<size_t>(first); i <= static_cast<size_t>(last); ++i) {
      order.push_back(static_cast<NetField>(i));
    }
  };
  // The stream order is fields 0 to 4, then 7 to 26, then 67 to 69, then 27 to 66. The PXE and ASF
  // revisions (5 and 6) are never saved. Changing a span shifts every field after it, so streams
  // saved earlier would load into the wrong fields.
  range(NetField::kMacAddress, NetField::kFirmwareRevision);
  range(NetField::kBus, NetField::kDevicePath);
  // The NIC ID, silicon revision and Xdiag ID are written before kReserved3, although they come
  // last in the enum.
  range(NetField::kNicId, NetField::kXdiagId);
  range(NetField::kReserved3, NetField::kDhcpRebind);
  return order;
}

struct PciLocation {
  uint8_t bus = 0;
  uint8_t device = 0;
  uint8_t function = 0;
};

// A decimal number of at most `limit`; nothing for any other text, so that an odd value in
// the summary never names some other function.
std::optional<uint8_t> DecimalAtMost(const std::string& text, unsigned limit) {
  // Empty text yields nothing rather than 0.
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so value never grows past limit*10+9 and cannot overflow. For
    // "300" with limit 255, value goes 3, 30, 300 and stops there.
    if (value > limit) return std::nullopt;
  }
  // Every caller passes a limit of at most 0xFF, so the cast keeps the value.
  return static_cast<uint8_t>(value);
}

std::optional<PciLocation> RootPortLocation(const std::string& bus, const std::string& device,
                                            const std::string& function) {
  // The limits follow PCI addressing: bus up to 255, device up to 31, function up to 7. A device
  // of "32" leaves the whole location empty.
  const std::optional<uint8_t> portBus = DecimalAtMost(bus, 0xFF);
  const std::optional<uint8_t> portDevice = DecimalAtMost(device, 0x1F);
  const std::optional<uint8_t> portFunction = DecimalAtMost(function, 7);
  if (!portBus || !portDevice || !portFunction) return std::nullopt;
  return PciLocation{*portBus, *portDevice, *portFunction};
}

// Slot names are free text ("0-1", "Slot 3", "U78A5.001.WIH8464-P1-C1"); only a name that is
// a decimal number has a value, and any count of zeros is slot 0.
std::optional<bool> SlotIsZero(const std::string& slot) {
  // "Slot 3", "-1" and "" have no value; "000" is slot 0 and "10" is not.
  if (slot.empty() || slot.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  // True only when every character is '0'.
  return slot.find_first_not_of('0') == std::string::npos;
}

std::optional<uint16_t> ReadConfigWord(const PciLocation& at, uint8_t offset) {
  uint8_t bytes[2] = {0, 0};
  // A nonzero rc is a failure: it is logged with the bus, device and function, and the word comes
  // back empty.
  const int rc = DiagDriverGetPciSpace(bytes, sizeof bytes, at.bus, at.device, at.function, offset);
  if (rc != 0) {
    DebugPrint("PCI configuration read of %02x:%02x.%x offset 0x%02X failed (error %d)\n", at.bus,
               at.device, at.function, offset, rc);
    return std::nullopt;
  }
  // The bytes combine little-endian: {0x34, 0x12} gives 0x1234.
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// NegotiatedLinkSpeed and NegotiatedLinkWidth from the Link Status register of the root port
// above an adapter in slot 0, when that port is Intel's. Whatever cannot be read or parsed
// leaves the two properties out; the rest of the description does not depend on them.
void AddRootPortLink(XmlObject& element, const NetworkDevice& device, const std::string& rootBus,
                     const std::string& rootDevice, const std::string& rootFunction) {
  // Each early return below leaves out only the two link properties; the rest of the element is
  // already written or written later.
  const std::optional<PciLocation> port = RootPortLocation(rootBus, rootDevice, rootFunction);
  if (!port) {
    DebugPrint("Root port [%s:%s.%s] of %s is not a PCI location: no PCI Express link\n",
               rootBus.c_str(), rootDevice.c_str(), rootFunction.c_str(), device.name().c_str());
    return;
  }
  DebugPrint("Network device bus= %s::%s Slot = -- %s -- PCI root = %x::%x::%x\n",
             device.bus().c_str(), device.pciDevice().c_str(), device.slot().c_str(), port->bus,
             port->device, port->function);
  // A slot that is not a number is logged; a numeric slot other than 0 returns below without a
  // log.
  const std::optional<bool> slotZero = SlotIsZero(device.slot());
  if (!slotZero) {
    DebugPrint("Slot [%s] of %s is not a number: no PCI Express link\n", device.slot().c_str(),
               device.name().c_str());
    return;
  }
  // Only slot 0 is read; its port is asked first whether it is Intel's, so an
  // adapter in another slot never depends on its port being readable.
  if (!*slotZero) return;
  std::optional<uint16_t> status;
  // Word 0 of configuration space is the vendor ID. A port of another vendor returns with no log.
  // An unreadable vendor word leaves status empty and is logged below, as is an unreadable status.
  if (const std::optional<uint16_t> vendor = ReadConfigWord(*port, 0)) {
    if (*vendor != kIntelVendor) return;
    status = ReadConfigWord(*port, kLinkStatusOffset);
  }
  if (!status) {
    DebugPrint("Root port of %s unreadable: no PCI Express link\n", device.name().c_str());
    return;
  }
  DebugPrint("Link Status Register value %x\n", *status);
  // Width is bits 4 to 9 and speed bits 0 to 3. For status 0x1042, width is 4 and speed 2, which
  // gives "x4" and "5Gbits".
  DebugPrint("LinkWidth = %x LinkSpeed = %x\n", (*status >> 4) & 0x3F, *status & 0xF);
  AddProperty(element, "NegotiatedLinkSpeed", Translate("Negotiated Link Speed"),
              LinkSpeedText(*status), kPropertyPlain);
  AddProperty(element, "NegotiatedLinkWidth", Translate("Negotiated Link Width"),
              LinkWidthText(*status), kPropertyPlain);
}

}  // namespace

// Indexed directly by the enum value, so field must be below NetField::kCount.
const char* NetFieldKey(NetField field) {
  return kKeys[static_cast<size_t>(field)];
}

// Only MdaError is caught here; any other exception reaches describeDetails.
void AddVendorFirmwareRevisions(NetworkDevice& device) {
  try {
    AddBroadcomFirmwareInfo(device);
  } catch (const MdaError& failure) {
    // The revisions are extras: an adapter the library cannot reach keeps everything else.
    DebugPrint("Firmware revisions of %s: %s: %s\n", device.interfaceId().c_str(),
               failure.Caption().c_str(), failure.Detail().c_str());
  }
}

void SetBroadcomFirmwareInfoHook(FirmwareInfoHook hook) {
  firmwareInfoHook.store(hook);
}

std::string LinkSpeedText(uint16_t linkStatus) {
  // Only the low four bits count. A value of 1 or 2 names a speed; any other, 0 included, gives a
  // single space.
  switch (linkStatus & 0xF) {
    case 1:
      return "2.5Gbits";
    case 2:
      return "5Gbits";
    default:
      return " ";
  }
}

std::string LinkWidthText(uint16_t linkStatus) {
  // Appended rather than "x" + text: GCC 12 at -O3 takes the prepend for an overlapping copy.
  std::string text = "x";
  // For a status of 0x0081, bits 4 to 9 hold 8, so the text is "x8".
  text += std::to_string((linkStatus >> 4) & 0x3F);
  return text;
}

// The order of the Transfer calls is the saved form: Device part, then the SavedFields order, then
// linkActive_. discovered_ is not part of it.
void NetworkDevice::Serialize(ptstream& stream) {
  Device::Serialize(stream);
  // Built on the first call and reused by every later one.
  static const std::vector<NetField> saved = SavedFields();
  for (NetField which : saved) stream.Transfer(texts_[Index(which)]);
  stream.Transfer(linkActive_);
}

Persistent* NetworkDevice::Assign(const Persistent& other) {
  // Requires the exact type: a class derived from NetworkDevice, or any other Persistent, gets
  // nullptr and nothing is copied.
  if (typeid(other) != typeid(NetworkDevice)) return nullptr;
  if (&other != this) *this = static_cast<const NetworkDevice&>(other);
  return this;
}

std::unique_ptr<Persistent> NetworkDevice::Clone() const {
  return std::make_unique<NetworkDevice>(*this);
}

void NetworkDevice::describeDetails(XmlObject& element, bool catalog) {
  // Revisions are fetched only for a live description in factory mode, not for the catalog. A hook
  // installed with SetBroadcomFirmwareInfoHook replaces the default.
  if (!catalog && IsFactory()) {
    FirmwareInfoHook hook = firmwareInfoHook.load();
    (hook != nullptr ? hook : AddVendorFirmwareRevisions)(*this);
  }
  // Runs before the revision rows, so the slot and caption are settled before any property is
  // written.
  addSlotAndLink(element);
  // Revision rows come before the category attribute; empty fields are skipped.
  for (const PropertyRow& row : kRevisionRows) {
    if (!field(row.field).empty()) {
      AddProperty(element, NetFieldKey(row.field), Translate(row.caption), field(row.field),
                  row.flag);
    }
  }
  element.SetAttribute("category",
                       Translate("Communication") + "|" + Translate("Network Controller(s)"));
  addProperties(element);
  // The applicable tests are attached last, after every property.
  AttachNetworkTests(*this, element, catalog);
}

void NetworkDevice::addSlotAndLink(XmlObject& element) {
  std::string rootBus;
  std::string rootDevice;
  std::string rootFunction;
  // A candidate must match all six identifiers as exact strings. An ID written differently in the
  // summary and in the field, for example with other leading zeros, never matches.
  for (const XmlObject* found : PciStructuresAt(bus(), pciDevice())) {
    const XmlObject& structure = *found;
    if (GetPropertyValue(structure, "vendorID") != vendorId() ||
        GetPropertyValue(structure, "deviceID") != deviceId() ||
        GetPropertyValue(structure, "subVendorID") != subVendorId() ||
        GetPropertyValue(structure, "subsystemID") != subsystemId() ||
        GetPropertyValue(structure, "bus") != bus() ||
        GetPropertyValue(structure, "device") != pciDevice()) {
      continue;
    }
    DebugPrint("ven, dev, subven, subdev matched, adding slotnubmer\n");
    // The first full match wins. Its slot replaces the current one even when empty, and the root
    // port location comes from the same structure.
    setSlot(GetPropertyValue(structure, "slotNumber"));
    rootBus = GetPropertyValue(structure, "primaryBusNumber");
    rootDevice = GetPropertyValue(structure, "primaryDevNumber");
    rootFunction = GetPropertyValue(structure, "primaryFunNumber");
    break;
  }

  // With no match, the slot keeps its earlier value, and a non-empty one still extends the
  // caption.
  if (!slot().empty()) {
    const std::string caption = Device::caption() + ", " + Translate("Slot") + " " + slot();
    DebugPrint("Changing caption to [%s]\n", caption.c_str());
    setCaption(caption);
    element.SetAttribute("caption", caption);
  }

  // The link properties need all three root port numbers, a slot and factory mode; otherwise only
  // the slot and caption change.
  if (rootBus.empty() || rootDevice.empty() || rootFunction.empty() || slot().empty() ||
      !IsFactory()) {
    return;
  }
  AddRootPortLink(element, *this, rootBus, rootDevice, rootFunction);
}

void NetworkDevice::addProperties(XmlObject& element) {
  // Link status is shown only when online; it reads the stored flag rather than asking the
  // adapter.
  if (IsOnline()) {
    AddProperty(element, "linkStatus", Translate("Link Status"),
                Translate(linkActive_ ? "Active" : "Inactive"), kPropertyPlain);
  }
  if (!macAddress().empty()) {
    AddProperty(element, "MAC_ADDR", Translate("MAC Address"), macAddress(), kPropertyPlain);
  }
  if (!ipAddress().empty()) {
    AddProperty(element, "ipAddress", Translate("IP Address"), ipAddress(), kPropertyPlain);
  }

  std::string phyType;
  // The four IDs are parsed as hex and cut to 16 bits to key the board list entry for PhyType.
  GetBoardAttribute("PhyType", phyType, static_cast<uint16_t>(parsehex(vendorId())),
                    static_cast<uint16_t>(parsehex(deviceId())),
                    static_cast<uint16_t>(parsehex(subVendorId())),
                    static_cast<uint16_t>(parsehex(subsystemId())));
  // Copper by default. A PhyType of "Fiber" gives "Fibre" and wins over "Switch". Otherwise, in
  // factory mode, a description containing "Switch" gives "Switch".
  const char* adapterType = "Copper";
  if (phyType == "Fiber") {
    adapterType = "Fibre";
  } else if (IsFactory() && description().find("Switch") != std::string::npos) {
    adapterType = "Switch";
  }
  AddProperty(element, "AdapterType", Translate("Adapter Type"), adapterType, kPropertyPlain);

  // Rows are written in table order, each only when its field has text; counters and PCI details
  // carry the tech-detail flag.
  for (const PropertyRow& row : kDetailRows) {
    if (!field(row.field).empty()) {
      AddProperty(element, NetFieldKey(row.field), Translate(row.caption), field(row.field),
                  row.flag);
    }
  }
}

}  // namespace lanprobe
