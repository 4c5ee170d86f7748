/*
 * Checks ResultStack: Push stores a string and returns a pointer to the stored text, and FreeLast
 * drops the newest entry and does nothing on an empty stack. CommandResults gives each thread its
 * own stack, so another thread's pushes and frees leave this thread's size unchanged.
 */
#include "interface/result_stack.h"

#include <gtest/gtest.h>

#include <thread>

namespace lanprobe {
namespace {

TEST(ResultStackTest, ReleasesNewestFirstAndIgnoresAnEmptyStack) {
  ResultStack stack;
  stack.FreeLast();  // empty: nothing happens
  const char* first = stack.Push("<a/>");
  const char* second = stack.Push("<b/>");
  EXPECT_STREQ(first, "<a/>");
  EXPECT_STREQ(second, "<b/>");
  stack.FreeLast();
  EXPECT_EQ(stack.Size(), 1u);
  EXPECT_STREQ(first, "<a/>");  // the older string is still valid
  stack.FreeLast();
  stack.FreeLast();
  EXPECT_EQ(stack.Size(), 0u);
}

TEST(ResultStackTest, EachThreadReleasesItsOwnResults) {
  const char* mine = CommandResults().Push("mine");
  std::thread other([] {
    CommandResults().Push("theirs");
    CommandResults().FreeLast();
    EXPECT_EQ(CommandResults().Size(), 0u);
    CommandResults().Push("left for thread exit");  // freed when the thread ends
  });
  other.join();
  EXPECT_STREQ(mine, "mine");
  // The other thread's leftover entry does not show here; only this thread's own push is counted.
  EXPECT_EQ(CommandResults().Size(), 1u);
  CommandResults().FreeLast();
}

}  // namespace
}  // namespace lanprobe
