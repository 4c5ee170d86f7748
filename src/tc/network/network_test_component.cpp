// NetworkTestComponent: start-up of its message tables, saving, and the
// category and identification requests.
#include "tc/network/network_test_component.h"

#include "common/debug_log.h"
#include "common/object_stream.h"
#include "common/persistence_factory.h"
#include "interface/catalog_loading.h"
#include "common/xml_object.h"
#include "common/xml_writer.h"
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
  return ToString(result);
}

std::string NetworkTestComponent::identifyDevices() {
  XmlObject result;
  result.name = "idResult";
  return ToString(result);
}

void NetworkTestComponent::Serialize(ptstream& stream) {
  TestComponent::Serialize(stream);
  if (stream.IsWriting()) {
    PciSummaryDocument().Serialize(stream);
    return;
  }
  // A saved file that breaks off must not leave a half-read process-wide summary.
  XmlObject summary;
  summary.Serialize(stream);
  PciSummaryDocument() = std::move(summary);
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
