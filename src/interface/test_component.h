// The component instance a host drives: its devices, host callback and name,
// and the command dispatcher that answers each request document.
#pragma once

#include <atomic>
#include <string>

#include "common/persistent.h"
#include "framework/device_set.h"

namespace lanprobe {

class XmlObject;

/// The host's callback: one XML message in, NULL or a reply allocated with MdaAlloc out.
using HostCallback = char* (*)(const char* message);

/// The fixed answer of getDiagVersion, also written into the failure marker file.
inline constexpr const char* kDiagVersionDocument = "<diagVersion>8.7.3.4153A (x86_64)</diagVersion>";

class TestComponent : public Persistent {
 public:
  TestComponent();
  TestComponent(const TestComponent& other);
  TestComponent& operator=(const TestComponent& other);
  ~TestComponent() override;

  /// Called after creation, once the component name is set.
  virtual void initialize() {}
  /// Called before destruction.
  virtual void uninitialize() {}
  /// Runs one request document and answers the reply document.
  virtual std::string executeXmlCommand(const std::string& request);
  /// The catResult document of every test this component can offer.
  virtual std::string listCategories() = 0;
  /// The idResult document of the devices found on this machine.
  virtual std::string identifyDevices() = 0;

  DeviceSet& devices() { return devices_; }
  const DeviceSet& devices() const { return devices_; }
  Device* findDevice(std::string_view name) const { return devices_.Find(name); }

  const std::string& componentName() const { return name_; }
  void setComponentName(std::string name) { name_ = std::move(name); }
  void setCallback(HostCallback callback) { callback_.store(callback); }
  HostCallback callback() const { return callback_.load(); }
  bool catalogInProgress() const { return catalogInProgress_.load(); }

  /// The device set, then the component name.
  void Serialize(ptstream& stream) override;

 protected:
  void setCatalogInProgress(bool value) { catalogInProgress_.store(value); }

 private:
  std::atomic<bool> catalogInProgress_{false};
  DeviceSet devices_;
  std::atomic<HostCallback> callback_{nullptr};
  std::string name_;
};

}  // namespace lanprobe
