// The network adapter component: the one TestComponent of this library.
#pragma once

#include <string>

#include "interface/component.h"

namespace lanprobe {

class NetworkTestComponent : public TestComponent {
 public:
  NetworkTestComponent();
  /// Built from the Initialize argument, which it does not read.
  explicit NetworkTestComponent(const std::string& initializeArgument);
  NetworkTestComponent(const NetworkTestComponent& other);
  ~NetworkTestComponent() override;

  void initialize() override;
  void uninitialize() override;
  std::string listCategories() override;
  std::string identifyDevices() override;

  /// The TestComponent part, then the PCI summary document.
  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "NetworkTestComponent"; }
  std::unique_ptr<Persistent> Clone() const override;
};

}  // namespace lanprobe
