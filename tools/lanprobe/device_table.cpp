// The adapters of an identification as rows of a readable table.
#include "device_table.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "text_table.h"

namespace lanprobe::cli {
namespace {

std::optional<unsigned> Decimal(const std::string& text, unsigned max) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole text must be a decimal number no larger than max. For example, with max 255, "2"
  // gives 2, while "300", "2x" and "" all give nullopt. A minus sign is rejected because the value
  // is unsigned.
  if (text.empty() || error != std::errc() || stop != end || value > max) return std::nullopt;
  return value;
}

std::string OrDash(const std::string& text) {
  return text.empty() ? "-" : text;
}

}  // namespace

std::string PciLocation(const std::string& bus, const std::string& device,
                        const std::string& function) {
  // The limits 255, 31 and 7 are the PCI bus, device and function ranges; any value out of range
  // or non-numeric drops the whole location.
  const auto b = Decimal(bus, 255);
  const auto d = Decimal(device, 31);
  const auto f = Decimal(function, 7);
  if (!b || !d || !f) return {};
  char text[16];
  // Decimal inputs become lspci-style hexadecimal. Bus "16", Dev "2", Func "1" gives "10:02.1".
  // The longest result, "ff:1f.7", fits the 16-byte buffer.
  std::snprintf(text, sizeof text, "%02x:%02x.%x", *b, *d, *f);
  return text;
}

std::vector<DeviceRow> ReadDevices(const XmlObject& reply) {
  std::vector<DeviceRow> rows;
  for (const XmlObject* device : reply.FindChildren("device")) {
    DeviceRow row;
    row.name = device->GetAttribute("name");
    row.caption = device->GetAttribute("caption");
    std::string bus, dev, func;
    // Unknown property names are ignored. If a name repeats, its last value wins.
    for (const XmlObject* property : device->FindChildren("property")) {
      const std::string name = property->GetAttribute("name");
      const std::string value = property->GetAttribute("value");
      if (name == "MAC_ADDR")
        row.mac = value;
      else if (name == "interface")
        row.interfaceName = value;
      else if (name == "linkStatus")
        row.link = value;
      else if (name == "ipAddress")
        row.ip = value;
      else if (name == "Bus")
        bus = value;
      else if (name == "Dev")
        dev = value;
      else if (name == "Func")
        func = value;
    }
    // Stays empty unless all of Bus, Dev and Func were present and valid.
    row.pciLocation = PciLocation(bus, dev, func);
    // Each device's test entries are read from the same device element, so the TESTS column
    // matches its row.
    row.tests = ReadTestEntries(*device);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string RenderDeviceTable(const std::vector<DeviceRow>& devices, size_t width,
                              DeviceTableKind kind) {
  // The template device gets only name, caption and tests, since it has no address, location or
  // link.
  if (kind == DeviceTableKind::kTemplate) {
    TextTable table({"NAME", "CAPTION", "TESTS"});
    for (const DeviceRow& row : devices) {
      // Empty fields are shown as "-", so no cell of the table is blank.
      table.AddRow({row.name, OrDash(row.caption), OrDash(JoinedTestNames(row.tests))});
    }
    return table.Render(width);
  }
  TextTable table(
      {"NAME", "INTERFACE", "CAPTION", "MAC ADDRESS", "PCI", "LINK", "IP ADDRESS", "TESTS"});
  for (const DeviceRow& row : devices) {
    table.AddRow({row.name, OrDash(row.interfaceName), OrDash(row.caption), OrDash(row.mac),
                  OrDash(row.pciLocation), OrDash(row.link), OrDash(row.ip),
                  OrDash(JoinedTestNames(row.tests))});
  }
  return table.Render(width);
}

}  // namespace lanprobe::cli
