// One diagnosable thing the component reports: a unique name, texts for the
// operator, and the tests, interfaces and diagnoses that belong to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/persistent.h"

namespace lanprobe {

class Device : public Persistent {
 public:
  Device();
  explicit Device(std::string name);
  Device(const Device& other);
  Device& operator=(const Device& other);
  ~Device() override;

  const std::string& name() const { return name_; }
  const std::string& caption() const { return caption_; }
  const std::string& description() const { return description_; }
  void setCaption(std::string caption) { caption_ = std::move(caption); }
  void setDescription(std::string description) { description_ = std::move(description); }
  bool inUse() const { return inUse_; }
  /// The class attribute, or "device" when none was given.
  virtual std::string deviceClass() const;

  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;

 protected:
  void CopyFrom(const Device& other);

 private:
  std::string name_;
  bool inUse_ = false;
  std::string caption_ = "Device";
  std::string description_ = "Device";
  std::string class_;
  // Owned tests, interfaces and diagnoses, saved with the device.
  std::vector<std::unique_ptr<Persistent>> tests_;
  std::vector<std::unique_ptr<Persistent>> interfaces_;
  std::vector<std::unique_ptr<Persistent>> diagnoses_;
};

}  // namespace lanprobe
