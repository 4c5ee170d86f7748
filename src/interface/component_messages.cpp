// TestComponent's messages to the host through its callback: events, resource states, and the
// hand-over of the host's reply.
#include <cstdlib>

#include "common/clock.h"
#include "common/mda_error.h"
#include "common/xml_object.h"
#include "common/xml_writer.h"
#include "framework/device.h"
#include "interface/component.h"

namespace lanprobe {

std::string TestComponent::sendMessage(const std::string& message) {
  // Loaded once, so a concurrent setCallback cannot swap the callback between the null check and
  // the call.
  HostCallback callback = callback_.load();
  if (callback == nullptr) throw MdaError("Event callback not registered!", "", "");
  char* reply = callback(message.c_str());
  // A NULL reply and an empty reply reach the caller as the same empty string.
  if (reply == nullptr) return {};
  // The host allocated its reply with MdaAlloc (malloc); it is ours to release.
  std::string copy(reply);
  // std::free matches MdaAlloc, which is std::malloc.
  std::free(reply);
  return copy;
}

void TestComponent::sendEvent(const std::string& caption, const std::string& description) {
  XmlObject event;
  event.name = "diagEvent";
  event.SetAttribute("component", name_);
  event.SetAttribute("caption", caption);
  event.SetAttribute("description", description);
  // The host's reply is discarded; a missing callback still raises.
  sendMessage(ToString(event));
}

void TestComponent::sendResourceState(const Device* device, const std::string& name,
                                      const std::string& state) {
  XmlObject update;
  update.name = "diagUpdate";
  // With no device, the update carries only the resource name and state.
  if (device != nullptr) update.SetAttribute("device", device->name());
  update.SetAttribute("name", name);
  update.SetAttribute("resourceState", state);
  sendMessage(ToString(update));
}

void TestComponent::waitForResource(const Device* device, const std::function<bool()>& ready,
                                    const std::string& name, uint32_t timeoutSeconds) {
  // A resource that is already ready is reported to no one.
  if (ready()) return;
  constexpr uint64_t kPollMilliseconds = 3000;
  // Rounds up to whole polls in 64 bits, so a large timeout cannot overflow: 10 s gives (10000 +
  // 2999) / 3000 = 4 polls, about 12 s in all, and 0 s gives none.
  const uint64_t polls =
      (uint64_t{timeoutSeconds} * 1000 + kPollMilliseconds - 1) / kPollMilliseconds;
  bool isReady = false;
  // Each round checks first and only then reports "Initializing" and sleeps, so the check that
  // succeeds sends nothing until the final state.
  for (uint64_t poll = 0; poll < polls && !(isReady = ready()); ++poll) {
    sendResourceState(device, name, "Initializing");
    SleepMilliseconds(kPollMilliseconds);
  }
  // Gives the resource one last check after the final sleep, or the only check after the first one
  // when there are no polls.
  if (!isReady) isReady = ready();
  // Exactly one final state is sent whichever way the wait ends.
  sendResourceState(device, name, isReady ? "running" : "Initialization timeout");
}

}  // namespace lanprobe
