// A relation of one device to another (parent, child or sibling), reported with the device.
#pragma once

#include <cstdint>
#include <string>

#include "common/persistent.h"

namespace lanprobe {

class Interface : public Persistent {
 public:
  enum Role : int32_t { kParent = 0, kChild = 1, kSibling = 2 };

  Interface() = default;
  Interface(std::string name, std::string caption, std::string description, Role role);

  const std::string& name() const { return name_; }
  const std::string& caption() const { return caption_; }
  const std::string& description() const { return description_; }
  Role role() const { return role_; }
  /// "parent", "child" or "sibling".
  const char* roleText() const;

  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "Interface"; }
  std::unique_ptr<Persistent> Clone() const override;

 private:
  std::string name_;
  std::string caption_;
  std::string description_;
  Role role_ = kParent;
};

}  // namespace lanprobe
