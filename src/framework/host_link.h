// What tests, devices, prompts and diagnoses need from the component that links
// them to the host: messages and events on the host's callback, and the few
// component-wide facts a device consults while it is named.
#pragma once

#include <string>
#include <string_view>

namespace lanprobe {

class HostLink {
 public:
  virtual ~HostLink() = default;

  /// Hands one message to the host and answers its reply (empty for none). Raises
  /// MdaError "Event callback not registered!" while the host has given no callback.
  virtual std::string sendMessage(const std::string& message) = 0;
  /// Sends a diagEvent with the two (translated) texts.
  virtual void sendEvent(const std::string& caption, const std::string& description) = 0;
  /// True while a catalog command runs (on any thread).
  virtual bool catalogInProgress() const = 0;
  /// Whether the component knows a device of that name already.
  virtual bool hasDevice(std::string_view name) const = 0;
  /// The name the host gave the component.
  virtual const std::string& componentName() const = 0;

 protected:
  HostLink() = default;
  HostLink(const HostLink&) = default;
  HostLink& operator=(const HostLink&) = default;
};

/// The link of the component that exists now, or nullptr while there is none: then
/// nothing reaches the host. One per process, as the host's C callback carries no
/// context that would tell one component from another.
HostLink* CurrentHostLink();
/// Installed by the component's lifecycle for as long as the component exists.
void SetHostLink(HostLink* link);

}  // namespace lanprobe
