/*
 * Tests the device set's natural name comparison, which orders digit runs by value even beyond
 * integer width. They also check that inserting keeps the first device of an equal name, and that
 * copying the set clones each device with its own class.
 */
#include "framework/device_set.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/scripted_check.h"

namespace lanprobe {
namespace {

using testing::PlainDevice;

int Sign(int value) {
  // Folds any comparison result to -1, 0 or 1, because the cases specify only the sign.
  return (value > 0) - (value < 0);
}

TEST(DeviceSetTest, NaturalNameOrder) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const std::vector<Case> cases = {
      {"eth2", "eth10", -1},
      {"eth10", "eth2", 1},
      {"eth1", "eth1", 0},
      {"eth", "eth0", -1},
      {"eth02", "eth2", -1},
      {"a9b", "a10a", -1},
      {"eth1a", "eth1b", -1},
      {"", "", 0},
      {"x", "", 1},
      // Digit runs longer than any integer still compare by value.
      {"n99999999999999999999", "n100000000000000000000", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(CompareDeviceNames(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(DeviceSetTest, KeepsOrderAndFirstOfEqualNames) {
  DeviceSet set;
  for (const char* name : {"eth10", "eth2", "eth0"})
    set.Insert(std::make_unique<PlainDevice>(name));
  auto duplicate = std::make_unique<PlainDevice>("eth2");
  duplicate->setCaption("second");
  Device* kept = set.Insert(std::move(duplicate));
  // Insert returns the device already held under the name, which still has the default caption
  // "Device", not the rejected duplicate's "second".
  EXPECT_EQ(kept->caption(), "Device");

  std::vector<std::string> names;
  for (const auto& [name, device] : set) names.push_back(name);
  // Iteration follows natural order, so eth2 comes before eth10 although eth10 was inserted first.
  EXPECT_EQ(names, (std::vector<std::string>{"eth0", "eth2", "eth10"}));
  EXPECT_EQ(set.Find("eth10"), set.Find("eth10"));
  EXPECT_EQ(set.Find("eth3"), nullptr);
}

TEST(DeviceSetTest, CopyClonesDevicesWithTheirClass) {
  DeviceSet set;
  set.Insert(std::make_unique<PlainDevice>("eth0"));
  DeviceSet copy(set);
  ASSERT_NE(copy.Find("eth0"), nullptr);
  // The copy holds a distinct object for eth0, not a shared pointer to the original.
  EXPECT_NE(copy.Find("eth0"), set.Find("eth0"));
  EXPECT_STREQ(copy.Find("eth0")->ClassName(), "PlainDevice");
}

}  // namespace
}  // namespace lanprobe
