// The MAC address spellings `lanprobe register check` takes.
#include "register_mac_text.h"

#include <gtest/gtest.h>

namespace lanprobe::cli {
namespace {

// Six hex pairs joined by '-' or ':', twelve bare digits, or three dotted groups of four are
// accepted, and the result is upper case with '-' between pairs. Mixed separators, non-hex digits
// and wrong group sizes are refused.
TEST(RegisterMacText, TheUsualSpellingsBecomeTheRegistersText) {
  struct Case {
    const char* typed;
    const char* text;  // nullptr: refused
  };
  const Case cases[] = {
      {"AA-BB-CC-DD-EE-FF", "AA-BB-CC-DD-EE-FF"},
      {"aa:bb:cc:0d:ee:f1", "AA-BB-CC-0D-EE-F1"},
      {"aabbccddeeff", "AA-BB-CC-DD-EE-FF"},
      {"AaBb.CcDd.EeFf", "AA-BB-CC-DD-EE-FF"},
      {"aa:bb-cc:dd:ee:ff", nullptr},  // separators mixed
      {"aa:bb:cc:dd:ee:fg", nullptr},
      {"aa:bb:cc:dd:ee", nullptr},
      {"aabbccddeeff00", nullptr},
      {"a:bb:cc:dd:ee:fff", nullptr},
      {"aabb:ccdd:eeff", nullptr},
      {"aa bb cc dd ee ff", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto text = RegisterMacText(c.typed);
    if (c.text == nullptr) {
      // The stream is evaluated only when the expectation fails, that is when text holds a value,
      // so it prints the unexpected result.
      EXPECT_FALSE(text) << *text;
    } else {
      // On a refusal, value_or puts a readable "(refused)" into the failure message.
      EXPECT_EQ(text.value_or("(refused)"), c.text);
    }
  }
}

}  // namespace
}  // namespace lanprobe::cli
