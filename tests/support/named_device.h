// A plain device class for tests, known to the persistence factory.
#pragma once

#include "common/persistence_factory.h"
#include "framework/device.h"

namespace lanprobe::testing {

class NamedDevice : public Device {
 public:
  using Device::Device;
  void describeDetails(XmlObject&, bool) override {}
  const char* ClassName() const override { return "NamedDevice"; }
  std::unique_ptr<Persistent> Clone() const override {
    return std::make_unique<NamedDevice>(*this);
  }
};

inline const PersistentRegistrar<NamedDevice> kNamedDeviceRegistrar;

}  // namespace lanprobe::testing
