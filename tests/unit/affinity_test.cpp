// Tests of the CPU-affinity helpers on the calling thread. They use only the
// processors the thread may already run on and restore its mask afterwards.
#include "common/affinity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <string>

#include "common/debug_log.h"

namespace lanprobe {
namespace {

using ::testing::MatchesRegex;

// Formats a value as uppercase hex with no prefix or leading zeros, the form the helpers' log
// lines use; for example 255 becomes "FF", and 16 bytes hold any 32-bit value's 8 digits plus the
// terminator.
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%X", value);
  return text;
}

// Saves the thread's mask before each test and restores it in TearDown, so a test that pins the
// thread leaves later tests unaffected. Debug logging is switched off on both sides.
class AffinityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDebugEnabled(false);
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved_), &saved_), 0);
    // Only processors 0 to 63 are copied, because the helpers take and return 64-bit masks;
    // processors above 63 take no part in any comparison.
    for (int cpu = 0; cpu < 64; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) allowed_ |= uint64_t{1} << cpu;
    }
    // Later tests derive masks from allowed_. With no bit set, HighestAllowed would give 63 - 64 =
    // -1.
    ASSERT_NE(allowed_, 0u) << "the test thread may run on no processor below 64";
  }
  void TearDown() override {
    SetDebugEnabled(false);
    EXPECT_EQ(sched_setaffinity(0, sizeof(saved_), &saved_), 0);
  }

  // Index of the highest set bit. For example, allowed_ = 0b1010 has 60 leading zeros, so the
  // result is 63 - 60 = 3.
  int HighestAllowed() const { return 63 - std::countl_zero(allowed_); }

  cpu_set_t saved_{};
  uint64_t allowed_ = 0;  // processors 0 to 63 of the thread's mask at the start
};

// LowestCpu gives the index of the lowest set bit, and -1 for an empty mask.
TEST(LowestCpuTest, FindsTheLowestSetBit) {
  EXPECT_EQ(LowestCpu(0b1100), 2);
  EXPECT_EQ(LowestCpu(1), 0);
  EXPECT_EQ(LowestCpu(uint64_t{1} << 63), 63);
  EXPECT_EQ(LowestCpu(0), -1);
}

TEST_F(AffinityTest, TaskMaskIsTheThreadsMaskWithinTheProcessorsPresent) {
  EXPECT_EQ(dvmGetTaskAffinity(), allowed_);
  const uint64_t present = dvmGetCpuAvailMask();
  EXPECT_EQ(allowed_ & ~present, 0u);
  // The current CPU reported is the lowest processor in the mask, not necessarily the one the
  // thread is on; CurrentCpuIsTheLowestOfSeveral pins this down.
  EXPECT_EQ(dvmGetCurrentCPU(), LowestCpu(allowed_));
}

TEST_F(AffinityTest, PinningToOneProcessorMovesTheThreadThere) {
  const int cpu = HighestAllowed();
  const uint64_t single = uint64_t{1} << cpu;
  ASSERT_TRUE(dvmSetTaskAffinity(single));
  EXPECT_EQ(dvmGetTaskAffinity(), single);
  EXPECT_EQ(dvmGetCurrentCPU(), cpu);
  EXPECT_EQ(sched_getcpu(), cpu);

  // Restores the full mask through the thread variant, which also shows that it accepts a mask
  // wider than one processor.
  ASSERT_TRUE(dvmSetThreadAffinity(allowed_));
  EXPECT_EQ(dvmGetTaskAffinity(), allowed_);
}

TEST_F(AffinityTest, CurrentCpuIsTheLowestOfSeveral) {
  // With a single allowed processor, the lowest and highest coincide, so no two-processor mask can
  // be built.
  if (std::popcount(allowed_) < 2) GTEST_SKIP() << "needs two processors";
  const uint64_t two = (uint64_t{1} << LowestCpu(allowed_)) | (uint64_t{1} << HighestAllowed());
  ASSERT_TRUE(dvmSetThreadAffinity(two));
  // The answer is the lower of the two processors, whichever one the thread was moved to.
  EXPECT_EQ(dvmGetCurrentCPU(), LowestCpu(allowed_));
}

// An empty mask makes both setters return false and leaves the thread's mask as it was.
TEST_F(AffinityTest, EmptyMaskIsRefusedAndChangesNothing) {
  EXPECT_FALSE(dvmSetTaskAffinity(0));
  EXPECT_FALSE(dvmSetThreadAffinity(0));
  EXPECT_EQ(dvmGetTaskAffinity(), allowed_);
}

TEST_F(AffinityTest, ResetToAllProcessorsPresentKeepsEveryAllowedOne) {
  ASSERT_TRUE(dvmSetTaskAffinity(uint64_t{1} << HighestAllowed()));
  ASSERT_TRUE(dvmSetTaskAffinity(dvmGetCpuAvailMask()));
  const uint64_t after = dvmGetTaskAffinity();
  // Only checks that the mask is a superset of the original: the result may also include present
  // processors that the thread was not allowed at the start.
  EXPECT_EQ(after & allowed_, allowed_);
}

// Each helper writes one line giving the process and thread ids in hex, then its value.
// dvmGetCurrentCPU adds the mask after " - ", and the thread variant writes "current thread" with
// an id not known in advance.
TEST_F(AffinityTest, EachHelperLogsOneLine) {
  const int cpu = HighestAllowed();
  const uint64_t single = uint64_t{1} << cpu;
  const std::string process = Hex(static_cast<unsigned>(getpid()));
  const std::string thread = Hex(static_cast<unsigned>(syscall(SYS_gettid)));
  const std::string mask = Hex(static_cast<unsigned>(single));
  SetDebugEnabled(true);

  ::testing::internal::CaptureStderr();
  dvmSetTaskAffinity(single);
  dvmGetTaskAffinity();
  dvmGetCurrentCPU();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "dvmSetTaskAffinity current process " + process + " thread ID " + thread + " value " +
                mask + "\n" + "dvmGetTaskAffinity current process " + process + " thread ID " +
                thread + " value " + mask + "\n" + "dvmGetCurrentCPU current process " + process +
                " thread ID " + thread + " value " + Hex(static_cast<unsigned>(cpu)) + " - " +
                mask + "\n");

  ::testing::internal::CaptureStderr();
  dvmGetCpuAvailMask();
  dvmSetThreadAffinity(allowed_);
  // A regex is used because the present-processor mask and the thread variant's first id depend on
  // the machine.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              MatchesRegex("dvmGetCpuAvailMask current process " + process + " thread ID " +
                           thread + " value [0-9A-F]+\n" +
                           "dvmSetThreadAffinity current thread [0-9A-F]+ thread ID " + thread +
                           " value " + Hex(static_cast<unsigned>(allowed_)) + "\n"));
}

}  // namespace
}  // namespace lanprobe
