// Device interfaces: their texts, role names and saved form.
#include "framework/device_interface.h"

#include "common/object_stream.h"
#include "common/persistence_factory.h"

namespace lanprobe {
namespace {

// Registers Interface by class with the persistence factory when the program starts; being a const
// object in an unnamed namespace, nothing else refers to it.
const PersistentRegistrar<Interface> registrar;

}  // namespace

Interface::Interface(std::string name, std::string caption, std::string description, Role role)
    : name_(std::move(name)),
      caption_(std::move(caption)),
      description_(std::move(description)),
      role_(role) {}

// Each of the three enumerators returns inside the switch; the trailing "" is reached only by a
// role value outside them.
const char* Interface::roleText() const {
  switch (role_) {
    case kParent:
      return "parent";
    case kChild:
      return "child";
    case kSibling:
      return "sibling";
  }
  return "";
}

// Reading and writing go through the same statements, so the field order here is the stored
// format. The role passes through an int32 copy and is range-checked before role_ changes: a
// stored 3 raises StreamError and leaves role_ as it was.
void Interface::Serialize(ptstream& stream) {
  stream.Transfer(name_);
  stream.Transfer(caption_);
  stream.Transfer(description_);
  int32_t role = role_;
  stream.Transfer(role);
  if (!stream.IsWriting()) {
    if (role < kParent || role > kSibling) throw StreamError("Invalid interface role.");
    role_ = static_cast<Role>(role);
  }
}

Persistent* Interface::Assign(const Persistent& other) {
  // Answers nullptr when `other` is not an Interface; otherwise every field is copied.
  const auto* source = dynamic_cast<const Interface*>(&other);
  if (source == nullptr) return nullptr;
  *this = *source;
  return this;
}

std::unique_ptr<Persistent> Interface::Clone() const {
  return std::make_unique<Interface>(*this);
}

}  // namespace lanprobe
