// Peer bytes made safe to print: what a terminal would obey is shown as \xNN.
#include "common/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace lanprobe {
namespace {

TEST(PrintableTextTest, EscapesWhatATerminalWouldObeyAndKeepsText) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"Acknowledged:", "Acknowledged:"},
      {"\x1b[2J\x1b[31mPWN", "\\x1B[2J\\x1B[31mPWN"},
      {std::string("a\0\r\n\t\x7f", 6), "a\\x00\\x0D\\x0A\\x09\\x7F"},
      {"C:\\x41", "C:\\x5Cx41"},  // a shown \x.. always stands for one byte
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"},                              // C1 CSI, well-formed but a control
      {"\xff\xfe", "\\xFF\\xFE"},                    // never UTF-8
      {"\xc3", "\\xC3"},                             // cut short at the end
      {"\xc3(", "\\xC3("},                           // cut short by another character
      {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableText(c.bytes), c.shown) << c.shown;
}

TEST(PrintableTextTest, ShowsAtMostTheLimit) {
  EXPECT_EQ(PrintableText("abcdef", 3), "abc...");
  EXPECT_EQ(PrintableText("abc", 3), "abc");
  EXPECT_EQ(PrintableText("", 3), "");
  // A character cut by the limit is shown as the bytes that are left of it.
  EXPECT_EQ(PrintableText("a\xc3\xa9", 2), "a\\xC3...");
}

}  // namespace
}  // namespace lanprobe
