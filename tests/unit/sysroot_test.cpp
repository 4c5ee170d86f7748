// Tests of paths under the LANPROBE_SYSROOT setting.
#include "common/sysroot.h"

#include <gtest/gtest.h>

#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

class SysrootTest : public ::testing::Test {
 protected:
  // The test root is cleared, so later tests read LANPROBE_SYSROOT again.
  void TearDown() override { SetSysrootForTesting(""); }
};

// Unset, empty and "/" all leave the path unchanged, and any trailing slashes on the root collapse
// into one.
TEST_F(SysrootTest, SettingIsReadWhenFirstNeededAndJoinedWithOneSlash) {
  const struct {
    const char* setting;
    const char* expected;
  } cases[] = {
      {nullptr, "/sys/bus/pci"},
      {"", "/sys/bus/pci"},
      {"/", "/sys/bus/pci"},
      {"/tmp/root", "/tmp/root/sys/bus/pci"},
      {"/tmp/root//", "/tmp/root/sys/bus/pci"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env("LANPROBE_SYSROOT", c.setting);
    // Clearing the test root makes the next SysrootPath call read the variable again, which each
    // case's new value needs.
    SetSysrootForTesting("");
    EXPECT_EQ(SysrootPath("/sys/bus/pci"), c.expected) << (c.setting ? c.setting : "(unset)");
  }
}

TEST_F(SysrootTest, TestRootReplacesTheSetting) {
  testing::ScopedEnv env("LANPROBE_SYSROOT", "/from/env");
  SetSysrootForTesting("/fixture/");
  EXPECT_EQ(SysrootPath("/proc/net/route"), "/fixture/proc/net/route");
  // A path without a leading slash still gets exactly one slash after the root.
  EXPECT_EQ(SysrootPath("relative"), "/fixture/relative");
  SetSysrootForTesting("");
  // With the test root cleared, the environment setting applies again.
  EXPECT_EQ(SysrootPath("/proc/net/route"), "/from/env/proc/net/route");
}

}  // namespace
}  // namespace lanprobe
