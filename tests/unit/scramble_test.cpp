// Tests of scrambling stored text with the repeating key.
#include "common/scramble.h"

#include <gtest/gtest.h>

#include <string>

namespace lanprobe {
namespace {

TEST(ScrambleTest, BuiltInKeyIsSixtySevenPrintableCharacters) {
  const std::string_view builtIn = SelectScrambleKey(nullptr);
  ASSERT_EQ(builtIn.size(), 67u);
  for (const char c : builtIn) EXPECT_TRUE(c >= 32 && c <= 126) << static_cast<int>(c);
  EXPECT_EQ(SelectScrambleKey(""), builtIn);
  EXPECT_EQ(SelectScrambleKey("short"), "short");
  EXPECT_FALSE(ScrambleKey().empty());
}

TEST(ScrambleTest, AddsTheRepeatingKeyAndTakesItAway) {
  const std::string_view key = ScrambleKey();
  // Zero bytes scramble to the key itself, repeated.
  std::string zeros(key.size() * 2 + 3, '\0');
  Scramble(zeros);
  for (size_t i = 0; i < zeros.size(); ++i) ASSERT_EQ(zeros[i], key[i % key.size()]) << i;

  // Every byte value survives the round trip, including those that wrap to NUL.
  std::string all;
  for (int round = 0; round < 3; ++round) {
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  }
  std::string data = all;
  Scramble(data);
  EXPECT_NE(data, all);
  Unscramble(data);
  EXPECT_EQ(data, all);
}

}  // namespace
}  // namespace lanprobe
