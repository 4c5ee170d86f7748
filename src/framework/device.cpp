// Device: identity, operator texts and owned parts, saved through object streams.
#include "framework/device.h"

#include "common/object_stream.h"

namespace lanprobe {
namespace {

std::vector<std::unique_ptr<Persistent>> CloneAll(
    const std::vector<std::unique_ptr<Persistent>>& parts) {
  std::vector<std::unique_ptr<Persistent>> copies;
  copies.reserve(parts.size());
  for (const auto& part : parts) copies.push_back(part ? part->Clone() : nullptr);
  return copies;
}

}  // namespace

Device::Device() = default;
Device::Device(std::string name) : name_(std::move(name)) {}
Device::Device(const Device& other) : Persistent(other) { CopyFrom(other); }
Device::~Device() = default;

Device& Device::operator=(const Device& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

void Device::CopyFrom(const Device& other) {
  name_ = other.name_;
  inUse_ = other.inUse_;
  caption_ = other.caption_;
  description_ = other.description_;
  class_ = other.class_;
  tests_ = CloneAll(other.tests_);
  interfaces_ = CloneAll(other.interfaces_);
  diagnoses_ = CloneAll(other.diagnoses_);
}

std::string Device::deviceClass() const { return class_.empty() ? "device" : class_; }

void Device::Serialize(ptstream& stream) {
  stream.Transfer(name_);
  stream.Transfer(inUse_);
  stream.Transfer(caption_);
  stream.Transfer(description_);
  stream.TransferOwnedList(tests_);
  stream.TransferOwnedList(interfaces_);
  stream.TransferOwnedList(diagnoses_);
}

Persistent* Device::Assign(const Persistent& other) {
  const auto* device = dynamic_cast<const Device*>(&other);
  if (device == nullptr || typeid(*device) != typeid(*this)) return nullptr;
  CopyFrom(*device);
  return this;
}

}  // namespace lanprobe
