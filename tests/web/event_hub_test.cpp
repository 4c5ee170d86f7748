// The event stream's queues: a client that falls behind is dropped, the others go on.
#include <gtest/gtest.h>

#include "web/event_hub.h"

namespace lanprobe::web {
namespace {

using std::chrono::milliseconds;

TEST(EventHubTest, SlowClientIsDroppedWithoutHoldingUpTheOthers) {
  EventHub hub(3, 2);
  auto slow = hub.Subscribe();
  auto quick = hub.Subscribe();
  ASSERT_TRUE(slow && quick);
  EXPECT_EQ(hub.Subscribe(), nullptr);  // two clients at most
  std::vector<std::string> events;
  for (int i = 0; i < 4; ++i) {
    hub.Publish("run", {{"id", i}});
    ASSERT_TRUE(quick->Next(events, milliseconds(0)));
  }
  EXPECT_EQ(events.size(), 4u);
  EXPECT_EQ(events.front(), "event: run\ndata: {\"id\":0}\n\n");
  std::vector<std::string> none;
  EXPECT_FALSE(slow->Next(none, milliseconds(0)));
  EXPECT_TRUE(none.empty());
  hub.Unsubscribe(slow);
  EXPECT_NE(hub.Subscribe(), nullptr);
}

TEST(EventHubTest, CloseEndsEveryStreamAfterWhatItHoldsAndRefusesNewOnes) {
  EventHub hub(8, 4);
  auto subscriber = hub.Subscribe();
  std::vector<std::string> events;
  EXPECT_TRUE(subscriber->Next(events, milliseconds(1)));
  EXPECT_TRUE(events.empty());
  hub.Publish("result", {{"id", 1}});
  hub.Close();
  // Published before the close: still delivered, then the end.
  EXPECT_TRUE(subscriber->Next(events, milliseconds(0)));
  EXPECT_EQ(events.size(), 1u);
  EXPECT_FALSE(subscriber->Next(events, milliseconds(1000)));
  EXPECT_EQ(hub.Subscribe(), nullptr);
}

}  // namespace
}  // namespace lanprobe::web
