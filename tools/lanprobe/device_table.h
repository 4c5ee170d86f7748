// The adapters of an identification (or the template device of the catalog) as rows
// of a readable table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "check_entry.h"
#include "common/xml_object.h"

namespace lanprobe::cli {

struct DeviceRow {
  std::string name;           ///< the component's name (eth0)
  std::string interfaceName;  ///< the kernel's name (enp2s0)
  std::string caption;
  std::string mac;
  std::string pciLocation;  ///< bus:device.function, hexadecimal as lspci writes it
  std::string link;
  std::string ip;
  std::vector<TestEntry> tests;
};

/// What the table shows: identified adapters, or the catalog's template device, for
/// which addresses, locations and link mean nothing.
enum class DeviceTableKind { kAdapters, kTemplate };

/// The `device` children of an idResult or catResult document, in reply order.
std::vector<DeviceRow> ReadDevices(const XmlObject& reply);
/// "02:00.0" from the decimal Bus, Dev and Func property values; empty unless all three
/// are decimal numbers in range.
std::string PciLocation(const std::string& bus, const std::string& device,
                        const std::string& function);
/// The table; `width` above 0 wraps the tests column to fit it.
std::string RenderDeviceTable(const std::vector<DeviceRow>& devices, size_t width,
                              DeviceTableKind kind = DeviceTableKind::kAdapters);

}  // namespace lanprobe::cli
