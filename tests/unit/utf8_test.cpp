// Reading UTF-8 from outside: well-formed sequences only.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "common/printable_text.h"

namespace lanprobe {
namespace {

// Counts characters rather than bytes: the four-byte input on this line gives 2. A single NUL byte
// counts as one character because it travels inside a std::string instead of ending a C string.
TEST(Utf8Test, CountsCharactersNotBytes) {
  EXPECT_EQ(CountUtf8Characters(""), 0u);
  EXPECT_EQ(CountUtf8Characters("abc"), 3u);
  EXPECT_EQ(CountUtf8Characters("\xc3\xa9\xc3\xa9"), 2u);
  EXPECT_EQ(CountUtf8Characters("\xe2\x82\xac\xf0\x9f\x98\x80"), 2u);
  EXPECT_EQ(CountUtf8Characters(std::string(1, '\0')), 1u);
  EXPECT_EQ(CountUtf8Characters("\xf4\x8f\xbf\xbf"), 1u);  // U+10FFFF, the last
}

TEST(Utf8Test, RefusesIllFormedText) {
  for (const char* text : {"\x80", "a\xbf", "\xc3", "\xc3(", "\xc0\x80", "\xc1\xbf", "\xe0\x80\xaf",
                           "\xf0\x80\x80\xaf", "\xed\xa0\x80", "\xed\xbf\xbf", "\xf4\x90\x80\x80",
                           "\xf5\x80\x80\x80", "\xff", "\xfe", "\xe2\x82"}) {
    // PrintableText makes the refused bytes readable in the failure message, so a case that is
    // wrongly accepted can be identified.
    EXPECT_EQ(CountUtf8Characters(text), std::nullopt) << PrintableText(text);
  }
}

}  // namespace
}  // namespace lanprobe
