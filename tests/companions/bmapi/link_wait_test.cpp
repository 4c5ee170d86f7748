// The library's wait for a link: how often it looks, how long it pauses, when it gives up.
#include "link_wait.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace lanprobe::bmapi {
namespace {

TEST(LinkWait, LooksUntilTheLinkIsBackOrTheWaitIsOver) {
  constexpr int kNever = -1;
  // One look at the start and one after each pause that fits in the wait; with a 1000 ms wait and
  // looks every 100 ms this would be 11.
  constexpr int kLooksInAWait = kLinkWaitMilliseconds / kLinkLookMilliseconds + 1;
  const struct {
    const char* what;
    int upAtLook;  // 1-based
    bool back;
    int looks;
  } cases[] = {
      {"already up", 1, true, 1},
      {"back at the fourth look", 4, true, 4},
      {"back at the last look", kLooksInAWait, true, kLooksInAWait},
      {"never back", kNever, false, kLooksInAWait},
  };
  for (const auto& c : cases) {
    int looks = 0;
    uint64_t paused = 0;
    int pauses = 0;
    // The link reports up only on the look numbered upAtLook; kNever never matches, because looks
    // start at 1.
    const bool back = WaitForLink([&] { return ++looks == c.upAtLook; },
                                  [&](uint64_t milliseconds) {
                                    paused += milliseconds;
                                    ++pauses;
                                  });
    EXPECT_EQ(back, c.back) << c.what;
    EXPECT_EQ(looks, c.looks) << c.what;
    // A pause between two looks, none after the last.
    EXPECT_EQ(pauses, c.looks - 1) << c.what;
    EXPECT_EQ(paused, uint64_t(c.looks - 1) * kLinkLookMilliseconds) << c.what;
    // Even when the link never comes back, the total pause stays within the wait.
    EXPECT_LE(paused, kLinkWaitMilliseconds) << c.what;
  }
}

TEST(LinkWait, TheResumeWaitsOnlyForALinkTheSuspensionSaw) {
  constexpr Handle kAdapter = 70001;
  EXPECT_FALSE(TakeSuspension(kAdapter)) << "never suspended";
  NoteSuspension(kAdapter, true);
  EXPECT_TRUE(TakeSuspension(kAdapter));
  // TakeSuspension consumes the record, so a second take finds nothing.
  EXPECT_FALSE(TakeSuspension(kAdapter)) << "a suspension is taken once";
  NoteSuspension(kAdapter, false);
  EXPECT_FALSE(TakeSuspension(kAdapter));
  NoteSuspension(kAdapter, true);
  ForgetSuspendedLink(kAdapter);
  EXPECT_FALSE(TakeSuspension(kAdapter)) << "a link already waited for in vain";
  // Forgetting a link a second time is harmless and leaves no record.
  ForgetSuspendedLink(kAdapter);
  EXPECT_FALSE(TakeSuspension(kAdapter));
}

}  // namespace
}  // namespace lanprobe::bmapi
