// Running one diagnosis and turning its faults into a failed result.
#include "framework/diagnosis.h"

#include <exception>

#include "common/clock.h"
#include "common/error_catalog.h"
#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/text_format.h"
#include "framework/device.h"
#include "framework/host_link.h"

namespace lanprobe {

Diagnosis::Diagnosis(std::string name, std::string caption, Device* device)
    : name_(std::move(name)), caption_(std::move(caption)), device_(device) {}

XmlObject Diagnosis::run(XmlObject& request) {
  XmlObject result;
  result.name = "diagnosisResult";
  // Without a host link, the component attribute is echoed from the request.
  const HostLink* host = CurrentHostLink();
  result.SetAttribute("component",
                      host != nullptr ? host->componentName() : request.GetAttribute("component"));
  result.SetAttribute("device",
                      device_ != nullptr ? device_->name() : request.GetAttribute("device"));
  // This is raised outside the try below, so the caller gets the exception instead of a failed
  // result.
  if (device_ == nullptr) throw MdaError("Device not found", "", "");

  const uint64_t start = TickCount();
  // The fault is given catalog texts by device class and diagnosis name. It then sets currentState
  // to failed, whatever examine had set, and appends the error element.
  auto fail = [&](MdaError error) {
    ApplyCatalog(error, device_->deviceClass(), name_);
    XmlObject element;
    error.ToXml(element);
    result.SetAttribute("currentState", "failed");
    result.AddChild(std::move(element));
  };
  try {
    examine(result, request);
  } catch (const MdaError& error) {
    fail(error);
  } catch (const std::exception& error) {
    fail(MdaError("Lumora Diagnostics internal error",
                  device_->name() + ", " + name_ + ", " + error.what(), ""));
  } catch (...) {
    fail(MdaError("Lumora Diagnostics internal error", device_->name() + ", " + name_ + ", ", ""));
  }
  // The tick difference is divided by 1000 before formatting, so 2500 ticks give 2.5. testTime is
  // written on failure too.
  result.SetAttribute("testTime", FormatElapsed(static_cast<double>(TickCount() - start) / 1000));
  return result;
}

void Diagnosis::Serialize(ptstream& stream) {
  stream.Transfer(name_);
  stream.Transfer(caption_);
  // The device is written as a link, not as an object the diagnosis owns.
  stream.TransferLink(device_);
}

}  // namespace lanprobe
