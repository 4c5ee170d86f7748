// A procedure that examines a device as a whole and reports a verdict.
#pragma once

#include <string>

#include "common/persistent.h"
#include "common/xml_object.h"

namespace lanprobe {

class Device;

class Diagnosis : public Persistent {
 public:
  Diagnosis() = default;
  Diagnosis(std::string name, std::string caption, Device* device);

  const std::string& name() const { return name_; }
  const std::string& caption() const { return caption_; }
  Device* device() const { return device_; }
  void setDevice(Device* device) { device_ = device; }

  /// The diagnosisResult element of one examination: component, device, the findings,
  /// currentState and testTime. Raises MdaError "Device not found" without a device.
  XmlObject run(XmlObject& request);

  void Serialize(ptstream& stream) override;

 protected:
  /// Adds the findings and sets currentState on `result`; faults raise.
  virtual void examine(XmlObject& result, XmlObject& request) = 0;

 private:
  std::string name_;
  std::string caption_;
  Device* device_ = nullptr;
};

}  // namespace lanprobe
