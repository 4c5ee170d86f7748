// Tests of the code page 932 <-> UTF-8 conversions.
#include "common/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/translation.h"

namespace lanprobe {
namespace {

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

const std::string kYearMonthDaySjis = "\x94\x4E\x8C\x8E\x93\xFA";
const std::string kYearMonthDayUtf8 = "\xE5\xB9\xB4\xE6\x9C\x88\xE6\x97\xA5";  // 年月日

// Invalid or incomplete input becomes '?' rather than being dropped. In "a\x94" the trailing lead
// byte has no partner and gives one '?'. In "\x94 b" the space is kept and not taken as a trail
// byte, so only the lead byte is replaced. The embedded NUL case shows the conversion follows the
// string's length, not a terminator.
TEST(CodePageTest, ShiftJisToUtf8) {
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"ascii", "Link is down", "Link is down"},
      {"kanji", kYearMonthDaySjis, kYearMonthDayUtf8},
      {"half-width katakana", "\xB1", "\xEF\xBD\xB1"},
      {"code page 932 wave dash", "\x81\x60", "\xEF\xBD\x9E"},  // U+FF5E, not U+301C
      {"NEC circled digit", "\x87\x40", "\xE2\x91\xA0"},
      {"embedded NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"lead byte at the end", "a\x94", "a?"},
      {"lead byte before a space", "\x94 b", "? b"},
      {"invalid single byte", "x\x80y", "x?y"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShiftJisToUtf8(c.input), c.expected) << c.name;
}

// An unmappable code point gives one '?' whatever its UTF-8 length, so four bytes give one '?'.
// Malformed bytes give one '?' each: two for the overlong pair and three for the encoded
// surrogate. A sequence cut short gives a single '?' and does not swallow the ASCII byte after it.
TEST(CodePageTest, Utf8ToShiftJis) {
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"ascii", "Check the cable", "Check the cable"},
      {"kanji", kYearMonthDayUtf8, kYearMonthDaySjis},
      {"half-width katakana", "\xEF\xBD\xB1", "\xB1"},
      {"full-width tilde", "\xEF\xBD\x9E", "\x81\x60"},
      {"not in code page 932", "a\xF0\x9F\x98\x80z", "a?z"},  // U+1F600 is one '?'
      {"stray continuation byte", "\x80y", "?y"},
      {"invalid byte", "x\xFFy", "x?y"},
      {"overlong encoding", "\xC0\xAF", "??"},
      {"encoded surrogate", "\xED\xA0\x80!",
       "?"
       "?"
       "?!"},
      {"truncated at the end", "x\xE5\xB9", "x?"},
      {"truncated before ascii", "\xE5\xB9z", "?z"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToShiftJis(c.input), c.expected) << c.name;
}

// 3000 repetitions give 30000 bytes of UTF-8 and 21000 of code page 932. The test checks that long
// input converts as a whole, with every '-' separator kept in place, in both directions.
TEST(CodePageTest, LongTextsRoundTrip) {
  std::string utf8;
  std::string sjis;
  for (int i = 0; i < 3000; ++i) {
    utf8 += kYearMonthDayUtf8 + "-";
    sjis += kYearMonthDaySjis + "-";
  }
  EXPECT_EQ(Utf8ToShiftJis(utf8), sjis);
  EXPECT_EQ(ShiftJisToUtf8(sjis), utf8);
}

// ResetTranslator runs at both ends so the language set here does not leak into other tests. Only
// after InitializeTranslator("ja", ...) does ToUtf8 convert from code page 932. For "fr",
// already-UTF-8 text comes back unchanged.
TEST(CodePageTest, ToUtf8ConvertsFromCodePage932OnlyForJapanese) {
  ResetTranslator();
  EXPECT_EQ(ToUtf8(kYearMonthDaySjis), kYearMonthDaySjis);  // locale code page: as is
  InitializeTranslator("fr", false);
  EXPECT_EQ(ToUtf8("d\xC3\xA9j\xC3\xA0"), "d\xC3\xA9j\xC3\xA0");
  InitializeTranslator("ja", false);
  EXPECT_EQ(ToUtf8(kYearMonthDaySjis), kYearMonthDayUtf8);
  ResetTranslator();
}

}  // namespace
}  // namespace lanprobe
