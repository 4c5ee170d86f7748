// The wake-up server's pending wake-ups: bounded in all and for each sender, and with the
// longest delay it honours, so that one sender cannot hold the queue that others need.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "wake_up_server.h"

namespace lanprobe::cli {

/// Requests whose wake-ups have not all gone out yet; beyond this, requests are refused.
inline constexpr size_t kMaxPendingWakeUps = 64;
/// The share of them one sender (source address) may hold.
inline constexpr size_t kMaxPendingWakeUpsPerSender = 4;
/// A longer delay is shortened to this: a node is down within minutes of its request.
inline constexpr int kMaxHonouredDelaySeconds = 300;

/// One magic packet that is due.
struct DueWakeUp {
  MacBytes mac{};
  int number = 0;  ///< 1 for the first packet of its request
  int total = 0;
};

class WakeUpQueue {
 public:
  using Clock = std::chrono::steady_clock;

  /// Why a request from `sender` cannot be taken now, for the log; nullopt when it can.
  std::optional<std::string> Refusal(const std::string& sender) const;
  /// Takes the order of `sender`: its first packet after the delay (at most
  /// kMaxHonouredDelaySeconds), then one a second. Answers the delay honoured.
  int Add(const std::string& sender, const WakeUpOrder& order, Clock::time_point now);
  /// The packets due at `now`, each counted as sent; requests whose last packet is among
  /// them leave the queue.
  std::vector<DueWakeUp> TakeDue(Clock::time_point now);
  /// When the next packet is due; nullopt when nothing waits.
  std::optional<Clock::time_point> NextDue() const;
  bool empty() const { return pending_.empty(); }
  size_t size() const { return pending_.size(); }

 private:
  struct Pending {
    std::string sender;
    MacBytes mac{};
    Clock::time_point next;
    int sent = 0;
    int total = 0;
  };
  std::deque<Pending> pending_;
};

}  // namespace lanprobe::cli
