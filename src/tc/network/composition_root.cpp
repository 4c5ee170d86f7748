// The composition root of the library: the network adapter component is the one it offers.
#include "interface/component_factory.h"
#include "tc/network/network_test_component.h"

namespace lanprobe {

std::unique_ptr<TestComponent> CreateComponent(const std::string& initializeArgument) {
  return std::make_unique<NetworkTestComponent>(initializeArgument);
}

}  // namespace lanprobe
