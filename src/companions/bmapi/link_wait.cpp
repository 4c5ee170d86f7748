// Waiting for a link in the component's time, and the links of suspended adapters, shared by
// every thread of the process under one lock.
#include "link_wait.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "common/clock.h"
#include "common/settings.h"

namespace lanprobe::bmapi {
namespace {

// One map from handle to whether the link was up at suspension. Every access holds `lock`, since
// any thread may suspend or resume an adapter.
struct Suspensions {
  std::mutex lock;
  std::map<Handle, bool> hadLink;
};

Suspensions& TheSuspensions() {
  // A function-local static is built on first use, and C++ makes that construction thread-safe.
  static Suspensions suspensions;
  return suspensions;
}

}  // namespace

bool WaitForLink(const std::function<bool()>& linkUp,
                 const std::function<void(uint64_t milliseconds)>& pause) {
  // With a 30000 ms limit and a 100 ms step, the link is looked at 301 times with 300 pauses
  // between. The last look follows the final pause.
  for (uint64_t waited = 0;; waited += kLinkLookMilliseconds) {
    if (linkUp()) return true;
    // Time is counted from the pauses asked for, in component milliseconds, not from the wall
    // clock.
    if (waited >= kLinkWaitMilliseconds) return false;
    pause(kLinkLookMilliseconds);
  }
}

void PauseInComponentTime(uint64_t milliseconds) {
  // The setting is read on every call. The wait is divided by the parsed speed, so a speed of 10
  // turns 100 ms into 10 ms.
  const double speed = ParseClockSpeed(ReadSetting(Setting::kTimeScale));
  std::this_thread::sleep_for(
      std::chrono::duration<double, std::milli>(static_cast<double>(milliseconds) / speed));
}

void NoteSuspension(Handle handle, bool hadLink) {
  Suspensions& suspensions = TheSuspensions();
  const std::lock_guard guard(suspensions.lock);
  // A second suspension of the same handle overwrites the first.
  suspensions.hadLink[handle] = hadLink;
}

bool TakeSuspension(Handle handle) {
  Suspensions& suspensions = TheSuspensions();
  const std::lock_guard guard(suspensions.lock);
  const auto found = suspensions.hadLink.find(handle);
  // An unknown or already taken handle gives false, so the resume has no link to wait for.
  if (found == suspensions.hadLink.end()) return false;
  const bool hadLink = found->second;
  // Erased, so a second TakeSuspension of the same handle gives false.
  suspensions.hadLink.erase(found);
  return hadLink;
}

void ForgetSuspendedLink(Handle handle) {
  Suspensions& suspensions = TheSuspensions();
  const std::lock_guard guard(suspensions.lock);
  const auto found = suspensions.hadLink.find(handle);
  // Keeps the entry but clears its link flag. The later TakeSuspension still removes it and gives
  // false. An unknown handle is left alone.
  if (found != suspensions.hadLink.end()) found->second = false;
}

}  // namespace lanprobe::bmapi
