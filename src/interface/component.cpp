// TestComponent: its state, copying, saving, and the device list of replies.
#include "interface/component.h"

#include "common/object_stream.h"
#include "common/xml_object.h"

namespace lanprobe {

TestComponent::TestComponent() = default;

// catalogsInProgress_ is not copied; the copy starts at zero. callback_ is atomic, so its value is
// loaded and passed on rather than copied directly.
TestComponent::TestComponent(const TestComponent& other)
    : Persistent(other),
      HostLink(other),
      catalogsInProgress_(0),
      devices_(other.devices_),
      callback_(other.callback_.load()),
      name_(other.name_) {}

// Only devices, callback and name are assigned. The Persistent and HostLink parts and
// catalogsInProgress_ keep the target's own values.
TestComponent& TestComponent::operator=(const TestComponent& other) {
  if (this != &other) {
    devices_ = other.devices_;
    callback_.store(other.callback_.load());
    name_ = other.name_;
  }
  return *this;
}

TestComponent::~TestComponent() = default;

// Each device in the snapshot becomes one device element with name, class, caption and
// description. The child is filled in place through the reference that AddChild returns.
void TestComponent::appendDevices(XmlObject& parent, const DeviceSet& devices) {
  for (const Device* device : devices.Snapshot()) {
    XmlObject& element = parent.AddChild(XmlObject());
    element.name = "device";
    element.SetAttribute("name", device->name());
    element.SetAttribute("class", device->deviceClass());
    element.SetAttribute("caption", device->caption());
    element.SetAttribute("description", device->description());
  }
}

// The count, the devices and then the name are transferred in that order, and reading must follow
// the same order as writing. Reading first empties devices_, so the stream replaces any devices
// already held.
void TestComponent::Serialize(ptstream& stream) {
  uint64_t count = devices_.Size();
  stream.TransferCount(count);
  if (stream.IsWriting()) {
    auto& out = static_cast<optstream&>(stream);
    for (const auto& [name, device] : devices_) out.WriteObject(device.get());
  } else {
    devices_.Clear();
    for (uint64_t i = 0; i < count; ++i) {
      std::unique_ptr<Device> device;
      stream.TransferOwned(device);
      // A null device still uses up one of the counted entries, but it is not inserted.
      if (!device) continue;
      // A second device of a known name is turned down, but later parts of the stream may
      // still link to it.
      if (devices_.Find(device->name()) != nullptr) {
        static_cast<iptstream&>(stream).KeepUntilEnd(std::move(device));
        continue;
      }
      devices_.Insert(std::move(device));
    }
  }
  stream.Transfer(name_);
}

}  // namespace lanprobe
