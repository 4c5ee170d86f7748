// NetworkTestComponent: start-up of its message tables, saving, and the
// category and identification requests.
#include "tc/network/network_test_component.h"

#include "common/debug_log.h"
#include "common/hardware_summary.h"
#include "common/object_stream.h"
#include "common/persistence_factory.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "common/xml_query.h"
#include "common/xml_writer.h"
#include "interface/catalog_loading.h"
#include "tc/network/adapter_discovery.h"
#include "tc/network/network_device.h"
#include "tc/network/pci_summary.h"

namespace lanprobe {
namespace {

const PersistentRegistrar<NetworkTestComponent> registrar;

}  // namespace

NetworkTestComponent::NetworkTestComponent() {
  DebugPrint("NetworkTestComponent::NetworkTestComponent \n");
}

NetworkTestComponent::NetworkTestComponent(const std::string& /*initializeArgument*/)
    : NetworkTestComponent() {}

NetworkTestComponent::NetworkTestComponent(const NetworkTestComponent& other) = default;

NetworkTestComponent::~NetworkTestComponent() = default;

void NetworkTestComponent::initialize() {
  DebugPrint("NetworkTestComponent::NetworkTestComponent\n");
  LoadCatalogsLogged("sdl");
  LoadCatalogsLogged("lanprobe");
  // Sockets need no library start-up on Linux.
}

void NetworkTestComponent::uninitialize() {}

std::string NetworkTestComponent::listCategories() {
  XmlObject result;
  result.name = "catResult";
  NetworkDevice templateDevice("eth");
  templateDevice.setCaption(Translate("Network Controller"));
  templateDevice.setDescription("");
  result.AddChild(XmlObject(templateDevice.describe(true)));
  return ToString(result);
}

std::string NetworkTestComponent::identifyDevices() {
  DebugPrint("Getting PCISummary\n");
  try {
    SetPciSummaryDocument(XmlObject(GetPCISummary()));
  } catch (const std::exception&) {
    // A missing library is a run-time error, a bad summary a parse error: discovery
    // goes on with the previous summary either way.
    DebugPrint("catching a throw from dvmGetPCISummary()");
  }
  DiscoverAdapters(devices());
  RenumberCaptions(devices());

  XmlObject result;
  result.name = "idResult";
  static constexpr std::string_view kLocationKeys[] = {
      "bus", "device", "function", "vendorID", "deviceID", "subVendorID", "subsystemID"};
  for (const auto& [name, device] : devices()) {
    XmlObject element(device->describe(false));
    if (auto* adapter = dynamic_cast<NetworkDevice*>(device.get())) {
      for (const XmlObject* structure : PciStructuresAt(adapter->bus(), adapter->pciDevice())) {
        if (GetPropertyValue(*structure, "function") != adapter->pciFunction()) continue;
        for (XmlObject property : structure->Children()) {
          const std::string key = property.GetAttribute("name");
          bool location = false;
          for (std::string_view skipped : kLocationKeys) location = location || key == skipped;
          if (location) continue;
          property.SetAttribute("techDetail", "1");
          element.AddChild(property);
        }
      }
    }
    result.AddChild(std::move(element));
  }
  return ToString(result);
}

void NetworkTestComponent::Serialize(ptstream& stream) {
  TestComponent::Serialize(stream);
  if (stream.IsWriting()) {
    XmlObject summary = PciSummaryDocument();  // the stream writes through a mutable object
    summary.Serialize(stream);
    return;
  }
  // A saved file that breaks off must not leave a half-read process-wide summary.
  XmlObject summary;
  summary.Serialize(stream);
  SetPciSummaryDocument(std::move(summary));
}

Persistent* NetworkTestComponent::Assign(const Persistent& other) {
  const auto* source = dynamic_cast<const NetworkTestComponent*>(&other);
  if (source == nullptr) return nullptr;
  TestComponent::operator=(*source);
  return this;
}

std::unique_ptr<Persistent> NetworkTestComponent::Clone() const {
  return std::make_unique<NetworkTestComponent>(*this);
}

}  // namespace lanprobe
