// Tests of Mutex and MutexLock: time-out, going on without the mutex, and
// releasing only what was obtained.
#include "common/mutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace lanprobe {
namespace {

// Whether another thread obtains the mutex within `timeoutMs`.
bool OtherThreadObtains(Mutex& mutex, unsigned timeoutMs) {
  bool obtained = false;
  std::thread other([&] { obtained = MutexLock(mutex, timeoutMs, __LINE__).Obtained(); });
  other.join();
  return obtained;
}

TEST(MutexTest, LockIsExclusiveAndReleasedWithTheGuard) {
  Mutex mutex;
  {
    MutexLock lock(mutex, 9999, __LINE__);
    EXPECT_TRUE(lock.Obtained());
    EXPECT_FALSE(OtherThreadObtains(mutex, 1));  // times out and goes on
  }
  EXPECT_TRUE(OtherThreadObtains(mutex, 1));
}

TEST(MutexTest, GuardThatTimedOutDoesNotReleaseTheHoldersLock) {
  Mutex mutex;
  MutexLock holder(mutex, 9999, __LINE__);
  EXPECT_FALSE(OtherThreadObtains(mutex, 1));
  // Had the timed-out guard unlocked, a third thread would now get in.
  EXPECT_FALSE(OtherThreadObtains(mutex, 1));
}

TEST(MutexTest, HolderMayLockAgainAndMustReleaseAsOften) {
  Mutex mutex;
  {
    MutexLock outer(mutex, 9999, __LINE__);
    {
      MutexLock inner(mutex, 1, __LINE__);
      EXPECT_TRUE(inner.Obtained());
    }
    EXPECT_FALSE(OtherThreadObtains(mutex, 1));  // the outer guard still holds it
  }
  EXPECT_TRUE(OtherThreadObtains(mutex, 1));
}

TEST(MutexTest, GuardsSerialiseTheirSections) {
  Mutex mutex;
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      MutexLock lock(mutex, 9999, __LINE__);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 4000);
}

}  // namespace
}  // namespace lanprobe
