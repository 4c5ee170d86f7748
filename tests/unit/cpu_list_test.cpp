// Tests of the CPU list parser against well-formed and malformed kernel texts.
#include "common/linux/cpu_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lanprobe {
namespace {

TEST(CpuListTest, ReadsSinglesAndRanges) {
  const struct {
    std::string text;
    uint64_t mask;
  } cases[] = {
      {"0\n", 0x1},
      {"0-3\n", 0xF},
      {"0-1,4,6-7", 0xD3},
      {"2,3", 0xC},
      {"0-63", ~uint64_t{0}},
      {"60-127", uint64_t{0xF} << 60},  // processors above 63 are left out
      {"1,64-4000000000", 0x2},         // and a huge range costs nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCpuList(c.text), std::optional<uint64_t>(c.mask)) << c.text;
  }
}

TEST(CpuListTest, RejectsMalformedTextAndListsWithoutALowProcessor) {
  for (const char* text : {"", "\n", "x", "1-", "-1", "3-1", "1,,2", "1,", ",1", "1-2-3", "1 2",
                           "99999999999", "64", "64-70", "+1", "0x1"}) {
    EXPECT_EQ(ParseCpuList(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace lanprobe
