// Which connection makes room when a peer, or the console, holds as many as it may.
#include <gtest/gtest.h>

#include "web/connection_book.h"

namespace lanprobe::web {
namespace {

using Clock = ConnectionBook::Clock;

Clock::time_point At(int second) {
  return Clock::time_point(std::chrono::seconds(second));
}

TEST(ConnectionBookTest, APeerAtItsLimitPushesOutItsOwnLongestWaiting) {
  ConnectionBook book(2, 10);
  EXPECT_TRUE(book.Admit(1, "10.0.0.1", At(0)).admitted);
  EXPECT_TRUE(book.Admit(2, "10.0.0.1", At(1)).admitted);
  EXPECT_TRUE(book.Admit(3, "10.0.0.2", At(2)).admitted);
  // Connection 1 has waited longest; the other peer's connection is not touched.
  ConnectionBook::Admission third = book.Admit(4, "10.0.0.1", At(3));
  EXPECT_TRUE(third.admitted);
  EXPECT_EQ(third.evicted, 1u);
  EXPECT_EQ(book.CountFrom("10.0.0.1"), 2u);
  // A connection that began a new wait later is no longer the oldest.
  book.Busy(2);
  book.Waiting(2, At(5));
  EXPECT_EQ(book.Admit(5, "10.0.0.1", At(6)).evicted, 4u);
  // Busy connections are never pushed out: with only those, the new one is refused.
  book.Busy(2);
  book.Busy(5);
  ConnectionBook::Admission refused = book.Admit(6, "10.0.0.1", At(7));
  EXPECT_FALSE(refused.admitted);
  EXPECT_FALSE(refused.evicted);
  EXPECT_EQ(book.Count(), 3u);
  // Closing a connection that was pushed out already changes nothing.
  book.Remove(4);
  EXPECT_EQ(book.Count(), 3u);
  book.Remove(2);
  EXPECT_TRUE(book.Admit(7, "10.0.0.1", At(8)).admitted);
}

TEST(ConnectionBookTest, AtTheTotalLimitTheLongestWaitingOfAnyPeerGoes) {
  ConnectionBook book(4, 3);
  book.Admit(1, "10.0.0.1", At(2));
  book.Admit(2, "10.0.0.2", At(1));
  book.Admit(3, "10.0.0.3", At(3));
  ConnectionBook::Admission admission = book.Admit(4, "10.0.0.4", At(4));
  EXPECT_TRUE(admission.admitted);
  EXPECT_EQ(admission.evicted, 2u);
  EXPECT_EQ(book.CountFrom("10.0.0.2"), 0u);
  EXPECT_EQ(book.Count(), 3u);
}

}  // namespace
}  // namespace lanprobe::web
