// The wake-up server's pending wake-ups, bounded in all and for each sender.
#include "wake_up_queue.h"

#include <algorithm>

namespace lanprobe::cli {

// The overall limit is checked before the per-sender one, which scans every pending entry; Add
// does not call this, so the limit holds only when callers ask here first.
std::optional<std::string> WakeUpQueue::Refusal(const std::string& sender) const {
  if (pending_.size() >= kMaxPendingWakeUps) {
    return std::to_string(pending_.size()) + " wake-ups are already waiting";
  }
  const auto fromSender = static_cast<size_t>(std::count_if(
      pending_.begin(), pending_.end(), [&](const Pending& p) { return p.sender == sender; }));
  if (fromSender >= kMaxPendingWakeUpsPerSender) {
    return std::to_string(fromSender) + " wake-ups from " + sender +
           " are already waiting, the most one sender may have";
  }
  return std::nullopt;
}

int WakeUpQueue::Add(const std::string& sender, const WakeUpOrder& order, Clock::time_point now) {
  // A negative delay becomes 0 and a longer one is cut to the limit; the caller gets back the
  // delay actually used.
  const int delay = std::clamp(order.delaySeconds, 0, kMaxHonouredDelaySeconds);
  pending_.push_back({sender, order.mac, now + std::chrono::seconds(delay), 0, order.retries});
  return delay;
}

// Each due entry is sent once per call, then moved one second on until sent reaches total; with
// total 3 that gives 1/3, 2/3, 3/3 a second apart, and a total of 0 or less still sends once and
// is removed.
std::vector<DueWakeUp> WakeUpQueue::TakeDue(Clock::time_point now) {
  std::vector<DueWakeUp> due;
  for (auto wakeUp = pending_.begin(); wakeUp != pending_.end();) {
    if (wakeUp->next > now) {
      ++wakeUp;
      continue;
    }
    ++wakeUp->sent;
    due.push_back({wakeUp->mac, wakeUp->sent, wakeUp->total});
    if (wakeUp->sent < wakeUp->total) {
      wakeUp->next += std::chrono::seconds(1);
      ++wakeUp;
    } else {
      wakeUp = pending_.erase(wakeUp);
    }
  }
  return due;
}

// The earliest next time among pending entries, or nullopt when none wait, so a caller knows when
// TakeDue has something to hand out.
std::optional<WakeUpQueue::Clock::time_point> WakeUpQueue::NextDue() const {
  std::optional<Clock::time_point> next;
  for (const Pending& wakeUp : pending_) {
    if (!next || wakeUp.next < *next) next = wakeUp.next;
  }
  return next;
}

}  // namespace lanprobe::cli
