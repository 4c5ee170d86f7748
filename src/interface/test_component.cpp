// TestComponent: device set, name and callback, saving, and the command entry.
#include "interface/test_component.h"

#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/xml_object.h"
#include "common/xml_writer.h"

namespace lanprobe {

TestComponent::TestComponent() = default;

// The catalog flag is not copied: a copy starts with no catalog in progress.
TestComponent::TestComponent(const TestComponent& other)
    : Persistent(other),
      catalogInProgress_(false),
      devices_(other.devices_),
      callback_(other.callback_.load()),
      name_(other.name_) {}

TestComponent& TestComponent::operator=(const TestComponent& other) {
  if (this != &other) {
    // The catalog flag is left as it is.
    devices_ = other.devices_;
    callback_.store(other.callback_.load());
    name_ = other.name_;
  }
  return *this;
}

TestComponent::~TestComponent() = default;

std::string TestComponent::executeXmlCommand(const std::string& request) {
  try {
    XmlObject document(request);
    // The version is answered before catalog and id, without touching devices.
    if (document.NameIs("getDiagVersion") == 0) return kDiagVersionDocument;
    if (document.NameIs("catalog") == 0) {
      setCatalogInProgress(true);
      std::string reply = listCategories();
      // This line is reached only when listCategories returns; when it throws an MdaError, the
      // handler below clears the flag.
      setCatalogInProgress(false);
      return reply;
    }
    if (document.NameIs("id") == 0) return identifyDevices();
    throw MdaError("Invalid Command", document.name, "");
  } catch (const MdaError& error) {
    // Only MdaError is caught here; any other exception leaves this method.
    setCatalogInProgress(false);
    return ToText(error);
  }
}

void TestComponent::Serialize(ptstream& stream) {
  uint64_t count = devices_.Size();
  // Writes the count when saving and reads it back when loading, so both directions share one
  // field order.
  stream.TransferCount(count);
  if (stream.IsWriting()) {
    auto& out = static_cast<optstream&>(stream);
    for (const auto& [name, device] : devices_) out.WriteObject(device.get());
  } else {
    // Loading replaces the whole set, and entries that read back as null are skipped.
    devices_.Clear();
    for (uint64_t i = 0; i < count; ++i) {
      std::unique_ptr<Device> device;
      stream.TransferOwned(device);
      if (device) devices_.Insert(std::move(device));
    }
  }
  // The name comes after the devices in both directions; reordering would break reading files
  // saved before the change.
  stream.Transfer(name_);
}

}  // namespace lanprobe
