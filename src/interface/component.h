// The component instance a host drives: its devices, host callback and name,
// the command dispatcher, and the messages it sends back through the callback.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "common/persistent.h"
#include "framework/device_set.h"
#include "framework/host_link.h"

namespace lanprobe {

class XmlObject;
class MdaError;

/// The host's callback: one XML message in, NULL or a reply allocated with MdaAlloc out.
using HostCallback = char* (*)(const char* message);

/// The fixed answer of getDiagVersion, also written into the failure marker file.
inline constexpr const char* kDiagVersionDocument =
    "<diagVersion>8.7.3.4153A (x86_64)</diagVersion>";

class TestComponent : public Persistent, public HostLink {
 public:
  TestComponent();
  TestComponent(const TestComponent& other);
  TestComponent& operator=(const TestComponent& other);
  ~TestComponent() override;

  // --- virtual operations ---
  /// Called after creation, once the component name is set.
  virtual void initialize() {}
  /// Called before destruction.
  virtual void uninitialize() {}
  /// The dispatcher: runs one request document and answers the reply document.
  /// Never raises: every failure becomes an error reply.
  virtual std::string executeXmlCommand(const std::string& request);
  virtual std::string runTest(XmlObject& request);
  virtual std::string cancelTest(XmlObject& request);
  virtual std::string runDiagnosis(XmlObject& request);
  virtual void deviceAction(XmlObject& request);
  virtual void diagRunBegin(XmlObject& /*diagRun*/) {}
  virtual void diagRunEnd(XmlObject& /*diagRun*/) {}
  /// The catResult document of every test this component can offer.
  virtual std::string listCategories() = 0;
  /// The idResult document of the devices found on this machine.
  virtual std::string identifyDevices() = 0;
  /// Appends each device's own element (without children) to `parent`, in set order.
  virtual void appendDevices(XmlObject& parent, const DeviceSet& devices);

  // --- services ---
  DeviceSet& devices() { return devices_; }
  const DeviceSet& devices() const { return devices_; }
  Device* findDevice(std::string_view name) const { return devices_.Find(name); }

  const std::string& componentName() const override { return name_; }
  void setComponentName(std::string name) { name_ = std::move(name); }
  void setCallback(HostCallback callback) { callback_.store(callback); }
  HostCallback callback() const { return callback_.load(); }
  /// True while a catalog command runs (on any thread).
  bool catalogInProgress() const override { return catalogsInProgress_.load() > 0; }
  bool hasDevice(std::string_view name) const override { return findDevice(name) != nullptr; }

  /// Hands one message to the host callback and answers its reply (empty for NULL).
  /// Raises MdaError "Event callback not registered!" without a callback.
  std::string sendMessage(const std::string& message) override;
  /// Sends a diagEvent with the component name and the two (translated) texts.
  void sendEvent(const std::string& caption, const std::string& description) override;
  /// Sends a diagUpdate with the resource state of `name` (device may be null).
  void sendResourceState(const Device* device, const std::string& name, const std::string& state);
  /// Polls `ready` every 3 s until it holds or `timeoutSeconds` pass, reporting the
  /// resource's state to the host.
  void waitForResource(const Device* device, const std::function<bool()>& ready,
                       const std::string& name, uint32_t timeoutSeconds);

  /// The device set, then the component name.
  void Serialize(ptstream& stream) override;

 protected:
  /// Counted, so that one of two overlapping catalog commands ending does not clear
  /// the flag while the other still builds.
  void setCatalogInProgress(bool value) {
    if (value)
      ++catalogsInProgress_;
    else
      --catalogsInProgress_;
  }

 private:
  std::string dispatch(XmlObject& request);
  std::string errorReply(const MdaError& error, const std::string& requester);

  std::atomic<int> catalogsInProgress_{0};
  DeviceSet devices_;
  std::atomic<HostCallback> callback_{nullptr};
  std::string name_;
};

}  // namespace lanprobe
