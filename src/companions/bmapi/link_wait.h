// Waiting for an adapter's link to come back after the library took it down, and what is
// remembered of the links of suspended adapters.
#pragma once

#include <cstdint>
#include <functional>

#include "contracts/bmapi_abi.h"

namespace lanprobe::bmapi {

/// The longest wait for a link to come back, and the pause between two looks at it.
inline constexpr uint64_t kLinkWaitMilliseconds = 30000;
inline constexpr uint64_t kLinkLookMilliseconds = 100;

/// Looks at `linkUp` until it answers true, with a `pause` of kLinkLookMilliseconds between
/// two looks, and gives up once the pauses add up to kLinkWaitMilliseconds. Whether the link
/// came back.
bool WaitForLink(const std::function<bool()>& linkUp,
                 const std::function<void(uint64_t milliseconds)>& pause);

/// Sleeps `milliseconds` of the component's time: LANPROBE_TIME_SCALE shortens it as it does
/// the component's own waits, read afresh each time so that a test can set it at any moment.
void PauseInComponentTime(uint64_t milliseconds);

/// Remembers whether the adapter had a link when its driver was suspended.
void NoteSuspension(Handle handle, bool hadLink);
/// Whether the adapter had a link when its driver was suspended; forgets the suspension.
bool TakeSuspension(Handle handle);
/// A link that did not come back by itself: the resume has nothing more to wait for.
void ForgetSuspendedLink(Handle handle);

}  // namespace lanprobe::bmapi
