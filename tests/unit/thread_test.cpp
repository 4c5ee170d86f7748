// Tests of Thread and the Linux thread manager: start rules, the worker body,
// stopping, waiting and their log lines.
#include "common/thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/debug_log.h"
#include "common/linux/thread_manager_linux.h"

namespace lanprobe {
namespace {

using ::testing::MatchesRegex;

// Bounds every wait, so a failing test ends instead of hanging.
constexpr auto kPatience = std::chrono::seconds(10);

// Holds workers until the test opens it; every wait is bounded.
class Gate {
 public:
  void Open() {
    std::lock_guard guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  bool WaitOpen() {
    std::unique_lock guard(lock_);
    // The predicate is checked under the lock, so an Open before the wait is not missed; false
    // means kPatience ran out while the gate was still shut.
    return changed_.wait_for(guard, kPatience, [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Shared by the test and the worker; calls is atomic because the worker increments it while the
// test reads it.
struct RoutineContext {
  Gate gate;
  std::atomic<int> calls{0};
  uintptr_t result = 0;
  bool raise = false;
};

uintptr_t GatedRoutine(void* argument) {
  auto* context = static_cast<RoutineContext*>(argument);
  ++context->calls;
  // The gate's answer is ignored, so after kPatience the routine goes on even if the gate was
  // never opened.
  context->gate.WaitOpen();
  // The manager must report this exception as an exit result of 0, as a later test checks.
  if (context->raise) throw std::runtime_error("routine failed");
  return context->result;
}

// Records what the worker reports after its routine.
class RecordingManager : public ThreadPhoManagerLinux {
 public:
  using ThreadPhoManagerLinux::ThreadPhoManagerLinux;
  void ThreadExited(uintptr_t result) override {
    exitedWith = result;
    ++exits;
  }
  // Starts at 99, neither 0 nor 42, so it matches an expected result only after ThreadExited has
  // written it.
  std::atomic<uintptr_t> exitedWith{99};
  std::atomic<int> exits{0};
};

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDebugEnabled(false); }
  void TearDown() override { SetDebugEnabled(false); }
};

TEST_F(ThreadTest, CreateLogsTheLinuxManager) {
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  // With debug on, Create logs the concrete manager it builds; a new manager is kIdle.
  auto manager = ThreadPhoManager::Create(&GatedRoutine);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ThreadPhoManager::Create() is creating a ThreadPhoManagerLinux.\n");
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->State(), ThreadPhoManager::kIdle);
}

TEST_F(ThreadTest, StartTwiceAnswersFalseWithoutASecondThread) {
  RoutineContext context;
  auto manager = ThreadPhoManager::Create(&GatedRoutine);
  ASSERT_TRUE(manager->Start(&context));
  EXPECT_NE(manager->State(), ThreadPhoManager::kIdle);
  // The worker is still held at the gate, so this Start meets a live thread and calls stays at 1.
  EXPECT_FALSE(manager->Start(&context));
  context.gate.Open();
  manager->WaitThread();
  EXPECT_EQ(context.calls, 1);
  EXPECT_EQ(manager->State(), ThreadPhoManager::kIdle);

  // Once the routine has returned, the manager can start again.
  ASSERT_TRUE(manager->Start(&context));
  manager->WaitThread();
  EXPECT_EQ(context.calls, 2);
}

TEST_F(ThreadTest, WorkerReportsTheRoutineResultAndZeroForAnException) {
  for (bool raise : {false, true}) {
    RoutineContext context;
    context.result = 42;
    context.raise = raise;
    // The gate is opened before Start, so the routine returns at once.
    context.gate.Open();
    RecordingManager manager(&GatedRoutine);
    ASSERT_TRUE(manager.Start(&context));
    manager.WaitThread();
    EXPECT_EQ(manager.exits, 1);
    // A thrown exception is reported as 0; otherwise the routine's return value is reported.
    EXPECT_EQ(manager.exitedWith, raise ? 0u : 42u) << raise;
    EXPECT_EQ(manager.State(), ThreadPhoManager::kIdle);
  }
}

TEST_F(ThreadTest, WorkerWithoutRoutineEndsAtOnce) {
  RecordingManager manager(nullptr);
  // With no routine the worker never calls ThreadExited, yet the state still returns to kIdle.
  ASSERT_TRUE(manager.Start(nullptr));
  manager.WaitThread();
  EXPECT_EQ(manager.exits, 0);
  EXPECT_EQ(manager.State(), ThreadPhoManager::kIdle);
}

TEST_F(ThreadTest, StopFailsWhileTheThreadLivesAndSucceedsAfterwards) {
  RoutineContext context;
  auto manager = ThreadPhoManager::Create(&GatedRoutine);
  // Stop on a manager that never started answers false, while KillThread with no thread answers
  // true.
  EXPECT_FALSE(manager->Stop());       // never started
  EXPECT_TRUE(manager->KillThread());  // no thread: nothing to end

  ASSERT_TRUE(manager->Start(&context));
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  // The worker is held at the gate, so Stop is refused and logs an error line with the thread id
  // in hex; the state stays non-idle.
  EXPECT_FALSE(manager->Stop());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              MatchesRegex("ERROR: Thread [0-9a-f]+: unable to terminate\\. \\(errcode = 95\\)\n"));
  EXPECT_NE(manager->State(), ThreadPhoManager::kIdle);

  context.gate.Open();
  manager->WaitThread();
  EXPECT_TRUE(manager->KillThread());
}

TEST_F(ThreadTest, StopOfAFinishedButUnwaitedThreadSucceeds) {
  // The manager still reads as started after the routine (as after a Stop race),
  // so Stop reaches the thread: refused while it lives, then the ended thread is
  // released and Stop succeeds.
  struct HoldingManager : ThreadPhoManagerLinux {
    using ThreadPhoManagerLinux::ThreadPhoManagerLinux;
    // Sets the state back to kStarted after the routine, so Stop still finds a started manager
    // once the worker has finished.
    void ThreadExited(uintptr_t) override { state_ = kStarted; }
  };
  RoutineContext context;
  context.gate.Open();
  HoldingManager manager(&GatedRoutine);
  ASSERT_TRUE(manager.Start(&context));
  bool stopped = false;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Stop is retried every millisecond until it succeeds or kPatience runs out.
  while (!stopped && std::chrono::steady_clock::now() < deadline) {
    stopped = manager.Stop();  // false until the worker has left
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(manager.State(), ThreadPhoManager::kIdle);
}

TEST_F(ThreadTest, StartAndWaitLogTheThreadHandle) {
  RoutineContext context;
  context.gate.Open();
  auto manager = ThreadPhoManager::Create(&GatedRoutine);
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(manager->Start(&context));
  manager->WaitThread();
  manager->WaitThread();  // nothing left to wait for: no line
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The handle is the text between the first '=' and the next 'h'; hex digits never include 'h',
  // so the search stops at the suffix.
  const size_t start = log.find("=") + 1;
  const std::string handle = log.substr(start, log.find('h', start) - start);
  EXPECT_THAT(handle, MatchesRegex("[0-9a-f]+"));
  EXPECT_EQ(log, "Started new thread (handle=" + handle + "h)\nWaiting for thread " + handle +
                     " ...\nDone waiting for thread " + handle + ".\n");
}

class CountingThread : public Thread {
 public:
  void Run() override {
    ++runs;
    if (raise) throw std::runtime_error("run failed");
  }
  // runs is atomic because Run increments it on the worker thread.
  std::atomic<int> runs{0};
  bool raise = false;
};

TEST_F(ThreadTest, ThreadRunsInItsOwnThreadAndIsMarkedFinished) {
  CountingThread thread;
  // No manager exists before the first Start.
  EXPECT_EQ(thread.Manager(), nullptr);
  thread.Wait();  // never started: returns at once
  ASSERT_TRUE(thread.Start());
  thread.Wait();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.runs, 1);

  ASSERT_TRUE(thread.Start());  // a finished Thread may run again
  thread.Wait();
  EXPECT_EQ(thread.runs, 2);
}

TEST_F(ThreadTest, ThreadWhoseRunThrowsIsStillFinished) {
  CountingThread thread;
  thread.raise = true;
  ASSERT_TRUE(thread.Start());
  thread.Wait();
  // A Run that throws still ends with Finished true and an idle manager.
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.Manager()->State(), ThreadPhoManager::kIdle);
}

TEST_F(ThreadTest, ThreadStillRunningRefusesASecondStart) {
  struct GatedThread : Thread {
    void Run() override {
      ++runs;
      gate.WaitOpen();
    }
    Gate gate;
    std::atomic<int> runs{0};
  } thread;
  ASSERT_TRUE(thread.Start());
  // While Run waits at the gate, a second Start is refused and Finished stays false.
  EXPECT_FALSE(thread.Start());
  EXPECT_FALSE(thread.Finished());
  thread.gate.Open();
  thread.Wait();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.runs, 1);
}

TEST_F(ThreadTest, DestroyingAManagerWaitsForItsThread) {
  RoutineContext context;
  std::atomic<bool> returned{false};
  {
    auto manager = ThreadPhoManager::Create(&GatedRoutine);
    ASSERT_TRUE(manager->Start(&context));
    // Another thread opens the gate after 2 ms, so the reset below waits in the manager's
    // destructor until the routine returns.
    std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      context.gate.Open();
    });
    manager.reset();  // must not end the process nor leave the worker behind
    returned = true;
    opener.join();
  }
  EXPECT_TRUE(returned);
  // The routine was entered exactly once before the manager went away.
  EXPECT_EQ(context.calls, 1);
}

}  // namespace
}  // namespace lanprobe
