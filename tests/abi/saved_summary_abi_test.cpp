// Identification on the fixture machine, as the component saved afterwards keeps it.
#include <gtest/gtest.h>

#include <string>

#include "abi/component_fixture.h"

namespace lanprobe::testing {
namespace {

class SavedSummaryAbiTest : public ComponentFixture {
 protected:
  ScopedEnv sysroot_{"LANPROBE_SYSROOT", LANPROBE_FIXTURES_DIR "/several"};
};

TEST_F(SavedSummaryAbiTest, SavedComponentKeepsTheTechDetailMarksOfTheSummary) {
  Start();
  const std::string reply = library().Execute("<id/>");
  // The slot number comes from the summary, not from the adapter's own properties.
  ASSERT_NE(reply.find("name=\"slotNumber\" caption=\"Slot Number\" value=\"2\" techDetail=\"1\""),
            std::string::npos)
      << reply;

  api().Uninitialize("<uninit persistentFilename='saved.bin'/>");
  const std::string saved = workDir_.Read("saved.bin");
  ASSERT_FALSE(saved.empty());
  EXPECT_NE(saved.find("techDetail"), std::string::npos);

  // A restored component saves the marks again.
  api().Initialize("<init persistentFilename='saved.bin'/>");
  api().Uninitialize("<uninit persistentFilename='again.bin'/>");
  EXPECT_NE(workDir_.Read("again.bin").find("techDetail"), std::string::npos);
}

}  // namespace
}  // namespace lanprobe::testing
