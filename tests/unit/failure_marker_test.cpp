/*
 * Checks when CreateFailureMarker writes a "<name>.failure.version" file holding the diagnostics
 * version into the working directory. That happens only in factory mode, set by a factory child in
 * diagconfig.xml, with QXDIAGS_CD set, and only for names ending in ".so" that stay inside the
 * directory; an existing file is never overwritten. The run-mode configuration is read once and
 * remembered. The fixture therefore resets it around each test, and a test must reset it again
 * after changing diagconfig.xml.
 */
#include "interface/failure_marker.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/run_mode.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

class FailureMarkerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunModeConfiguration(); }
  void TearDown() override { ResetRunModeConfiguration(); }
  void EnterFactoryMode() { dir_.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>"); }

  testing::ScopedTempDir dir_{true};
  // Every test starts with QXDIAGS_CD set; the inner ScopedEnv below unsets it only for its own
  // block.
  testing::ScopedEnv cd_{"QXDIAGS_CD", "1"};
};

TEST_F(FailureMarkerTest, WrittenOnceInFactoryModeFromTheDiagnosticsCD) {
  EnterFactoryMode();
  CreateFailureMarker("lanprobe.so");
  EXPECT_EQ(dir_.Read("lanprobe.so.failure.version"),
            "<diagVersion>8.7.3.4153A (x86_64)</diagVersion>\n");

  // The replaced content shows that the second call leaves an existing marker alone.
  dir_.Write("lanprobe.so.failure.version", "kept");
  CreateFailureMarker("lanprobe.so");
  EXPECT_EQ(dir_.Read("lanprobe.so.failure.version"), "kept");
}

TEST_F(FailureMarkerTest, NothingOutsideFactoryDiagnosticsCDMode) {
  CreateFailureMarker("lanprobe.so");  // no factory child
  EnterFactoryMode();
  // Re-reads diagconfig.xml so that the following calls run in factory mode.
  ResetRunModeConfiguration();
  {
    testing::ScopedEnv noCd("QXDIAGS_CD", nullptr);
    CreateFailureMarker("lanprobe.so");
  }
  CreateFailureMarker("lanprobe.dll");  // name without ".so"
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "lanprobe.so.failure.version"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "lanprobe.dll.failure.version"));
}

TEST_F(FailureMarkerTest, NamesThatLeaveTheWorkingDirectoryWriteNothing) {
  EnterFactoryMode();
  std::filesystem::create_directory(dir_.path() / "sub");
  for (const char* name :
       {"sub/lanprobe.so", "../lanprobe.so", "..lanprobe.so", "a\\lanprobe.so"}) {
    CreateFailureMarker(name);
  }
  size_t entries = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // diagconfig.xml and sub/
  // Nothing lands one level up either, where "../lanprobe.so" points.
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "lanprobe.so.failure.version"));
}

}  // namespace
}  // namespace lanprobe
