// One network adapter as a device: its identity, configuration and traffic
// fields, its saved form, and the properties and tests it describes itself with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "framework/device.h"

namespace lanprobe {

class XmlObject;

/// The text fields of a network device, in declaration order.
enum class NetField : size_t {
  kMacAddress,
  kIpAddress,
  kManufacturer,
  kReserved1,
  kFirmwareRevision,
  kPxeRevision,
  kAsfRevision,
  kBus,
  kDevice,
  kFunction,
  kDeviceId,
  kVendorId,
  kSubsystemId,
  kSubVendorId,
  kSlot,
  kIoRange,
  kMemory,
  kIrq,
  kDriver,
  kBroadcast,
  kOnBoot,
  kNetwork,
  kNetmask,
  kReserved2,
  kProtocol,
  kInterface,
  kDevicePath,
  kReserved3,
  kDns1,
  kDns2,
  kDns3,
  kGateway,
  kHostName,
  kRxPackets,
  kTxPackets,
  kRxBytes,
  kTxBytes,
  kRxErrors,
  kTxErrors,
  kRxDropped,
  kTxDropped,
  kRxMulticast,
  kRxCompressed,
  kTxCompressed,
  kCollisions,
  kRxLengthErrors,
  kRxOverErrors,
  kRxCrcErrors,
  kRxFrameErrors,
  kRxFifoErrors,
  kRxMissedErrors,
  kTxAbortedErrors,
  kTxCarrierErrors,
  kTxFifoErrors,
  kTxHeartbeatErrors,
  kTxWindowErrors,
  kReserved4,
  kIpxAddress,
  kPort,
  kSpeed,
  kReserved5,
  kDhcpServer,
  kDhcpGateway,
  kDhcpMac,
  kDhcpLeaseTime,
  kDhcpRenewal,
  kDhcpRebind,
  // The two flags (link active, discovered) sit here in declaration order.
  kNicId,
  kSiliconRevision,
  kXdiagId,
  kCount
};

inline constexpr size_t kNetFieldCount = static_cast<size_t>(NetField::kCount);

/// The property key written for a field; nullptr for fields that write none.
const char* NetFieldKey(NetField field);

class NetworkDevice : public Device {
 public:
  NetworkDevice() = default;
  explicit NetworkDevice(std::string name, bool makeUnique = false)
      : Device(std::move(name), makeUnique) {}
  NetworkDevice(const NetworkDevice&) = default;
  NetworkDevice& operator=(const NetworkDevice&) = default;
  ~NetworkDevice() override = default;

  // --- every text field by its place ---
  const std::string& field(NetField which) const { return texts_[Index(which)]; }
  void setField(NetField which, std::string value) { texts_[Index(which)] = std::move(value); }

  // --- the fields other parts read and write by name ---
  const std::string& macAddress() const { return field(NetField::kMacAddress); }
  void setMacAddress(std::string v) { setField(NetField::kMacAddress, std::move(v)); }
  const std::string& ipAddress() const { return field(NetField::kIpAddress); }
  void setIpAddress(std::string v) { setField(NetField::kIpAddress, std::move(v)); }
  const std::string& manufacturer() const { return field(NetField::kManufacturer); }
  void setManufacturer(std::string v) { setField(NetField::kManufacturer, std::move(v)); }
  const std::string& firmwareRevision() const { return field(NetField::kFirmwareRevision); }
  void setFirmwareRevision(std::string v) { setField(NetField::kFirmwareRevision, std::move(v)); }
  const std::string& pxeRevision() const { return field(NetField::kPxeRevision); }
  void setPxeRevision(std::string v) { setField(NetField::kPxeRevision, std::move(v)); }
  const std::string& asfRevision() const { return field(NetField::kAsfRevision); }
  void setAsfRevision(std::string v) { setField(NetField::kAsfRevision, std::move(v)); }
  const std::string& bus() const { return field(NetField::kBus); }
  void setBus(std::string v) { setField(NetField::kBus, std::move(v)); }
  const std::string& pciDevice() const { return field(NetField::kDevice); }
  void setPciDevice(std::string v) { setField(NetField::kDevice, std::move(v)); }
  const std::string& pciFunction() const { return field(NetField::kFunction); }
  void setPciFunction(std::string v) { setField(NetField::kFunction, std::move(v)); }
  const std::string& deviceId() const { return field(NetField::kDeviceId); }
  void setDeviceId(std::string v) { setField(NetField::kDeviceId, std::move(v)); }
  const std::string& vendorId() const { return field(NetField::kVendorId); }
  void setVendorId(std::string v) { setField(NetField::kVendorId, std::move(v)); }
  const std::string& subsystemId() const { return field(NetField::kSubsystemId); }
  void setSubsystemId(std::string v) { setField(NetField::kSubsystemId, std::move(v)); }
  const std::string& subVendorId() const { return field(NetField::kSubVendorId); }
  void setSubVendorId(std::string v) { setField(NetField::kSubVendorId, std::move(v)); }
  const std::string& slot() const { return field(NetField::kSlot); }
  void setSlot(std::string v) { setField(NetField::kSlot, std::move(v)); }
  const std::string& interfaceId() const { return field(NetField::kInterface); }
  void setInterfaceId(std::string v) { setField(NetField::kInterface, std::move(v)); }
  const std::string& devicePath() const { return field(NetField::kDevicePath); }
  void setDevicePath(std::string v) { setField(NetField::kDevicePath, std::move(v)); }
  const std::string& speed() const { return field(NetField::kSpeed); }
  void setSpeed(std::string v) { setField(NetField::kSpeed, std::move(v)); }
  const std::string& dhcpServer() const { return field(NetField::kDhcpServer); }
  void setDhcpServer(std::string v) { setField(NetField::kDhcpServer, std::move(v)); }

  bool linkActive() const { return linkActive_; }
  void setLinkActive(bool active) { linkActive_ = active; }
  /// Set by discovery; nothing reads it.
  bool discovered() const { return discovered_; }
  void setDiscovered(bool value) { discovered_ = value; }

  // --- Device ---
  std::string deviceClass() const override { return "networkDevice"; }
  void refresh() override {}
  /// Slot and PCI Express link from the PCI summary, the properties in their
  /// fixed order, then the tests that apply to the adapter.
  void describeDetails(XmlObject& element, bool catalog) override;

  // --- Persistent ---
  /// The Device part, then the saved text fields, then the link flag.
  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "NetworkDevice"; }
  std::unique_ptr<Persistent> Clone() const override;

 private:
  static constexpr size_t Index(NetField which) { return static_cast<size_t>(which); }

  /// Fills the slot from the PCI summary and completes the caption; the root
  /// port's link properties in factory mode. A slot name that is not a number, a
  /// root port that is not a PCI location or cannot be read leaves out only the
  /// link properties, with a debug line.
  void addSlotAndLink(XmlObject& element);
  /// Every property of the adapter, in the order the host shows them.
  void addProperties(XmlObject& element);

  std::array<std::string, kNetFieldCount> texts_;
  bool linkActive_ = false;
  bool discovered_ = false;
};

/// Fills the firmware, PXE and ASF revisions of a device (Broadcom back end).
using FirmwareInfoHook = void (*)(NetworkDevice& device);
/// Installs the hook describeDetails calls in factory mode; nullptr restores the default,
/// AddVendorFirmwareRevisions.
void SetBroadcomFirmwareInfoHook(FirmwareInfoHook hook);
/// The revisions from the Broadcom back end; a failure there leaves them as they are.
void AddVendorFirmwareRevisions(NetworkDevice& device);

/// "2.5Gbits", "5Gbits" or " " for the speed bits of a Link Status value.
std::string LinkSpeedText(uint16_t linkStatus);
/// "x<width>" for the width bits of a Link Status value.
std::string LinkWidthText(uint16_t linkStatus);

}  // namespace lanprobe
