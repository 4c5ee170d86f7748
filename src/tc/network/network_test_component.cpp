// NetworkTestComponent: start-up of its message tables, saving, and the
// category and identification requests.
#include "tc/network/network_test_component.h"

#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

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

// One identification at a time, process-wide like the summary it refreshes: two at once
// would number and describe the same devices over each other. Recursive, because a host
// may answer a "Device Discovered" event by asking for an identification on the same thread.
std::recursive_mutex identificationMutex;

// Summary properties that locate a function rather than describe it.
bool IsLocationKey(std::string_view key) {
  static constexpr std::string_view kLocationKeys[] = {
      "bus", "device", "function", "vendorID", "deviceID", "subVendorID", "subsystemID"};
  for (std::string_view location : kLocationKeys) {
    if (key == location) return true;
  }
  return false;
}

// Marks the details of every adapter's function as tech details in the process-wide summary
// itself, so that a saved component keeps the marks too.
void MarkTechDetails(const std::vector<Device*>& devices) {
  std::set<std::tuple<std::string, std::string, std::string>> functions;
  for (Device* device : devices) {
    if (auto* adapter = dynamic_cast<NetworkDevice*>(device)) {
      functions.emplace(adapter->bus(), adapter->pciDevice(), adapter->pciFunction());
    }
  }
  // The published summary is never changed in place (a catalog may be reading it): the
  // marks go into a copy that replaces it.
  XmlObject marked = CurrentPciSummary()->document();
  bool changed = false;
  for (XmlObject& structure : marked.Children()) {
    if (structure.NameIs("structure") != 0 ||
        !functions.contains({GetPropertyValue(structure, "bus"),
                             GetPropertyValue(structure, "device"),
                             GetPropertyValue(structure, "function")})) {
      continue;
    }
    for (XmlObject& property : structure.Children()) {
      if (IsLocationKey(property.GetAttribute("name")) ||
          property.GetAttribute("techDetail") == "1") {
        continue;
      }
      property.SetAttribute("techDetail", "1");
      changed = true;
    }
  }
  if (changed) SetPciSummaryDocument(std::move(marked));
}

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
  std::lock_guard identification(identificationMutex);
  DebugPrint("Getting PCISummary\n");
  try {
    SetPciSummaryDocument(XmlObject(GetPCISummary()));
  } catch (const std::exception&) {
    // A missing library is a run-time error, a bad summary a parse error: discovery
    // goes on with the previous summary either way.
    DebugPrint("catching a throw from dvmGetPCISummary()");
  }
  DiscoverAdapters(devices());
  std::map<const Device*, std::string> captions;
  for (NumberedCaption& numbered : NumberCaptions(devices())) {
    captions.emplace(numbered.device, std::move(numbered.caption));
  }
  const std::vector<Device*> described = devices().Snapshot();
  MarkTechDetails(described);
  const std::shared_ptr<const PciSummary> summary = CurrentPciSummary();

  XmlObject result;
  result.name = "idResult";
  for (Device* device : described) {
    // A run on the device reads its caption meanwhile: it sees the caption of the last
    // identification or the whole new one, never the bare number that the description
    // then completes with the slot.
    const auto lock = device->lockForUpdate();
    if (auto caption = captions.find(device); caption != captions.end()) {
      device->setCaption(std::move(caption->second));
    }
    XmlObject element(device->describe(false));
    if (auto* adapter = dynamic_cast<NetworkDevice*>(device)) {
      for (const XmlObject* structure :
           summary->structuresAt(adapter->bus(), adapter->pciDevice())) {
        if (GetPropertyValue(*structure, "function") != adapter->pciFunction()) continue;
        for (const XmlObject& property : structure->Children()) {
          if (!IsLocationKey(property.GetAttribute("name"))) element.AddChild(property);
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
    XmlObject summary =
        CurrentPciSummary()->document();  // the stream writes through a mutable object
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
