// The wake-up server's queue: one sender cannot hold what others need, and no delay holds a
// place for longer than the server honours.
#include "wake_up_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace lanprobe::cli {
namespace {

using namespace std::chrono_literals;
using Clock = WakeUpQueue::Clock;

// Orders differ only in their last MAC byte, so a loop index gives each one its own address.
WakeUpOrder Order(uint8_t last, int delay, int retries) {
  WakeUpOrder order;
  order.mac = {0x02, 0x00, 0x00, 0x00, 0x00, last};
  order.delaySeconds = delay;
  order.retries = retries;
  return order;
}

// Refusal is asked before each Add, as a caller must. Once kMaxPendingWakeUpsPerSender orders from
// one sender are waiting, that sender is refused while any other sender still gets in.
TEST(CliWakeUpQueue, OneSenderCannotLockOutAnother) {
  WakeUpQueue queue;
  const Clock::time_point now = Clock::now();
  int taken = 0;
  // What a hostile sender tries: 64 requests that would hold the queue for an hour.
  for (int i = 0; i < 64; ++i) {
    if (queue.Refusal("10.0.0.66")) continue;
    queue.Add("10.0.0.66", Order(static_cast<uint8_t>(i), 3600, 100), now);
    ++taken;
  }
  EXPECT_EQ(taken, static_cast<int>(kMaxPendingWakeUpsPerSender));
  // The exact refusal text names the sender and shows a per-sender limit of 4.
  EXPECT_EQ(queue.Refusal("10.0.0.66"),
            "4 wake-ups from 10.0.0.66 are already waiting, the most one sender may have");
  EXPECT_EQ(queue.Refusal("10.0.0.5"), std::nullopt);
}

TEST(CliWakeUpQueue, AFullQueueRefusesEveryone) {
  WakeUpQueue queue;
  const Clock::time_point now = Clock::now();
  // Senders change every kMaxPendingWakeUpsPerSender orders, so no sender hits its own limit
  // before the whole queue fills.
  for (size_t i = 0; i < kMaxPendingWakeUps; ++i) {
    const std::string sender = "10.0.1." + std::to_string(i / kMaxPendingWakeUpsPerSender);
    ASSERT_EQ(queue.Refusal(sender), std::nullopt) << i;
    queue.Add(sender, Order(static_cast<uint8_t>(i), 5, 5), now);
  }
  // The text shows the whole-queue limit is 64, and it refuses a sender that has nothing waiting.
  EXPECT_EQ(queue.Refusal("10.0.0.5"), "64 wake-ups are already waiting");
}

TEST(CliWakeUpQueue, LongDelaysAreShortenedAndPacketsComeASecondApart) {
  WakeUpQueue queue;
  const Clock::time_point now = Clock::now();
  // Add returns the delay it will honour: 3600 is cut to kMaxHonouredDelaySeconds, while 0 stays
  // 0.
  EXPECT_EQ(queue.Add("10.0.0.66", Order(1, 3600, 2), now), kMaxHonouredDelaySeconds);
  EXPECT_EQ(queue.Add("10.0.0.5", Order(2, 0, 1), now), 0);
  // The earliest due time is the zero-delay order's, even though it was added second.
  EXPECT_EQ(queue.NextDue(), now);

  // Only the zero-delay order is due now. Its one retry yields a single packet, numbered 1 of 1.
  const auto first = queue.TakeDue(now);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].mac[5], 2);
  EXPECT_EQ(first[0].number, 1);
  EXPECT_EQ(first[0].total, 1);
  EXPECT_EQ(queue.size(), 1u);  // the one-packet request is done

  const Clock::time_point honoured = now + std::chrono::seconds(kMaxHonouredDelaySeconds);
  EXPECT_EQ(queue.NextDue(), honoured);
  // Nothing is taken a millisecond before the honoured time. The long order's two packets come one
  // second apart, and after the second (2 of 2) the queue is empty with no next due time.
  EXPECT_TRUE(queue.TakeDue(honoured - 1ms).empty());
  ASSERT_EQ(queue.TakeDue(honoured).size(), 1u);
  const auto last = queue.TakeDue(honoured + 1s);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].number, 2);
  EXPECT_EQ(last[0].total, 2);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.NextDue(), std::nullopt);
}

}  // namespace
}  // namespace lanprobe::cli
