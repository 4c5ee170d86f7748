// Tests of the hardware-summary bridge without the real library: a library that
// cannot be loaded, and one that lacks the summary entry points.
#include "common/hardware_summary.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace lanprobe {
namespace {

class HardwareSummaryTest : public ::testing::Test {
 protected:
  // Clears the library path set by each test so that later tests are not affected.
  void TearDown() override { SetSummaryLibraryForTesting(""); }
};

TEST_F(HardwareSummaryTest, LoadFailureReachesTheCallerOnEveryTry) {
  SetSummaryLibraryForTesting("/no/such/dir/libkorvex_dl.so");
  // The failure is raised on both attempts; rfind at position 0 checks that the message starts
  // with the expected prefix.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      GetPCISummary();
      ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what())
                    .rfind("LoadLibrary /no/such/dir/libkorvex_dl.so failed: rc=0 (", 0),
                0u)
          << error.what();
    }
  }
}

TEST_F(HardwareSummaryTest, MissingEntryPointsAnswerTheErrorText) {
  // A system library that loads but has none of the summary entry points: each call returns an
  // error element naming its function instead of throwing.
  SetSummaryLibraryForTesting("libm.so.6");
  EXPECT_EQ(GetPCISummary(),
            "<error>Failed to load GetPCISummary function in libkorvex_dl.so!!!</error>");
  EXPECT_EQ(GetIPMISummary(),
            "<error>Failed to load GetIPMISummary function in libkorvex_dl.so!!!</error>");
  EXPECT_EQ(GetPCISlotSummary(),
            "<error>Failed to load GetPCISlotSummary function in libkorvex_dl.so!!!</error>");
  EXPECT_EQ(GetCimLogicalDevices(),
            "<error>Failed to load GetCimLogicalDevices function in libkorvex_dl.so!!!</error>");
}

}  // namespace
}  // namespace lanprobe
