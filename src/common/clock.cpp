// The component's clock: monotonic milliseconds and sleeps, both running
// LANPROBE_TIME_SCALE times faster than real time so tests can skip waits.
#include "common/clock.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/settings.h"

namespace lanprobe {
namespace {

using RealClock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Ticks are counted from an origin that moves whenever the speed changes, so
// the tick count never jumps backwards when a test speeds the clock up or
// slows it down again.
struct ClockState {
  std::mutex lock;
  double speed = 1.0;
  RealClock::time_point realOrigin = RealClock::now();
  double tickOrigin = Milliseconds(realOrigin.time_since_epoch()).count();

  ClockState() : speed(ParseClockSpeed(ReadSetting(Setting::kTimeScale))) {}

  double TicksAt(RealClock::time_point now) const {
    return tickOrigin + Milliseconds(now - realOrigin).count() * speed;
  }
};

ClockState& State() {
  static ClockState state;
  return state;
}

double ValidSpeed(double speed) {
  return std::isfinite(speed) && speed >= 1.0 ? speed : 1.0;
}

}  // namespace

double ParseClockSpeed(const char* text) {
  if (text == nullptr) return 1.0;
  // from_chars, unlike strtod, does not depend on the host's locale.
  const std::string_view view(text);
  double speed = 0.0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), speed);
  if (error != std::errc() || end != view.data() + view.size()) return 1.0;
  return ValidSpeed(speed);
}

uint64_t TickCount() {
  ClockState& state = State();
  std::lock_guard guard(state.lock);
  return static_cast<uint64_t>(state.TicksAt(RealClock::now()));
}

void SleepMilliseconds(uint64_t milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  // Rounded up to whole nanoseconds, so the tick count has advanced by at least
  // the requested time when the sleep ends; capped far beyond any real wait to
  // keep the conversion in range.
  constexpr double kLongestNanoseconds = 1e18;
  const double nanoseconds = std::ceil(static_cast<double>(milliseconds) * 1e6 / ClockSpeed());
  std::this_thread::sleep_for(
      std::chrono::nanoseconds(static_cast<int64_t>(std::fmin(nanoseconds, kLongestNanoseconds))));
}

double ClockSpeed() {
  ClockState& state = State();
  std::lock_guard guard(state.lock);
  return state.speed;
}

void SetClockSpeed(double speed) {
  ClockState& state = State();
  std::lock_guard guard(state.lock);
  const RealClock::time_point now = RealClock::now();
  state.tickOrigin = state.TicksAt(now);
  state.realOrigin = now;
  state.speed = ValidSpeed(speed);
}

}  // namespace lanprobe
