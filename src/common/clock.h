// The component's one clock for tick counts and sleeps, so that tests can run
// waits faster than real time.
#pragma once

#include <cstdint>

namespace lanprobe {

/// Milliseconds on a monotonic clock (arbitrary start), scaled by the clock speed.
uint64_t TickCount();
/// Sleeps for `milliseconds` of component time (shorter when the clock runs faster).
void SleepMilliseconds(uint64_t milliseconds);

/// How many times faster than real time the clock runs (1 by default; the setting
/// LANPROBE_TIME_SCALE, read when first needed, sets it for a whole process).
double ClockSpeed();
/// The speed a LANPROBE_TIME_SCALE text asks for: a decimal number >= 1; anything
/// else (absent, empty, malformed, below 1, not finite) gives 1.
double ParseClockSpeed(const char* text);
/// Tests: makes the clock run `speed` times faster than real time (values below 1 give 1).
void SetClockSpeed(double speed);

}  // namespace lanprobe
