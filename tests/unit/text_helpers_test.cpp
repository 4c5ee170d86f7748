// Tests of the number parsing and small text helpers.
#include "common/text_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "common/debug_log.h"

namespace lanprobe {
namespace {

// Debug logging is turned off before and after each test, so a test that turns it on adds no
// stderr lines to the next.
class TextHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDebugEnabled(false); }
  void TearDown() override { SetDebugEnabled(false); }
};

enum class Raised { kNone, kInvalid, kOverflow, kUnderflow };

// Runs `call` and reports which of the expected exception types it raised.
Raised Classify(const std::function<void()>& call, std::string& message) {
  try {
    call();
  } catch (const std::invalid_argument& e) {
    message = e.what();
    return Raised::kInvalid;
  } catch (const std::overflow_error& e) {
    message = e.what();
    return Raised::kOverflow;
  } catch (const std::underflow_error& e) {
    message = e.what();
    return Raised::kUnderflow;
  }
  return Raised::kNone;
}

struct NumberCase {
  std::string text;
  int base;
  // long long holds every expected result of both the signed and the unsigned 32-bit parser.
  long long value;  // when nothing is raised
  Raised raised;
  std::string message;
};

TEST_F(TextHelpersTest, ParselongTable) {
  // The accepted range runs from -2147483647 to 2147483646; each bound of the 32-bit type is
  // refused as underflow or overflow. Leading blanks pass but a trailing one is refused. Base 0
  // picks the base from the prefix: 0x gives 16 and a leading 0 gives 8, so "017" is 15.
  const NumberCase cases[] = {
      {"0", 10, 0, Raised::kNone, ""},
      {"-17", 10, -17, Raised::kNone, ""},
      {" 42", 10, 42, Raised::kNone, ""},  // leading blanks are the conversion's own
      {"0x1F", 16, 31, Raised::kNone, ""},
      {"0x1F", 0, 31, Raised::kNone, ""},
      {"017", 0, 15, Raised::kNone, ""},
      {"2147483646", 10, 2147483646, Raised::kNone, ""},
      {"-2147483647", 10, -2147483647, Raised::kNone, ""},
      {"", 10, 0, Raised::kInvalid, "parselong string to parse has size 0"},
      {"12 ", 10, 0, Raised::kInvalid, "parselong invalid argument 12 "},
      {"abc", 10, 0, Raised::kInvalid, "parselong invalid argument abc"},
      {"1F", 10, 0, Raised::kInvalid, "parselong invalid argument 1F"},
      // An embedded NUL stops the conversion (what() shows the text up to it).
      {std::string("1\0002", 3), 10, 0, Raised::kInvalid, "parselong invalid argument 1"},
      {"2147483647", 10, 0, Raised::kOverflow, "parselong overflow argument 2147483647"},
      {"-2147483648", 10, 0, Raised::kUnderflow, "parselong underflow argument -2147483648"},
      // Beyond 32 bits: refused, never truncated.
      {"4294967297", 10, 0, Raised::kOverflow, "parselong overflow argument 4294967297"},
      {"-4294967297", 10, 0, Raised::kUnderflow, "parselong underflow argument -4294967297"},
      {"99999999999999999999999", 10, 0, Raised::kOverflow,
       "parselong overflow argument 99999999999999999999999"},
  };
  // Each row runs under SCOPED_TRACE so a failure names its text and base; value is checked only
  // when nothing was expected to be thrown, since a throwing call leaves it at 0.
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("text '" + c.text + "' base " + std::to_string(c.base));
    int32_t value = 0;
    std::string message;
    EXPECT_EQ(Classify([&] { value = parselong(c.text, c.base); }, message), c.raised);
    EXPECT_EQ(message, c.message);
    if (c.raised == Raised::kNone) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST_F(TextHelpersTest, ParseulongTable) {
  // A negative text wraps modulo 2^32: "-1" becomes 4294967295, and 4294967295 taken from 2^32
  // leaves 1. "100000000" in base 16 is 2^32, one past the limit.
  const NumberCase cases[] = {
      {"0", 10, 0, Raised::kNone, ""},
      {"4294967295", 10, 4294967295LL, Raised::kNone, ""},
      {"ffffffff", 16, 4294967295LL, Raised::kNone, ""},
      {"0x10", 0, 16, Raised::kNone, ""},
      {"-0", 10, 0, Raised::kNone, ""},
      {"", 10, 0, Raised::kInvalid, "parseulong string size 0"},
      {"7 ", 10, 0, Raised::kInvalid, "parselong invalid argument 7 "},
      {"4294967296", 10, 0, Raised::kOverflow, "parseulong overflow argument 4294967296"},
      {"100000000", 16, 0, Raised::kOverflow, "parseulong overflow argument 100000000"},
      // A negative text wraps in 32 bits, as the 32-bit conversion does; its magnitude must
      // still fit.
      {"-1", 10, 4294967295LL, Raised::kNone, ""},
      {" -4294967295", 10, 1, Raised::kNone, ""},
      {"-ffffffff", 16, 1, Raised::kNone, ""},
      {"-4294967296", 10, 0, Raised::kOverflow, "parseulong overflow argument -4294967296"},
      {"-18446744073709551615", 10, 0, Raised::kOverflow,
       "parseulong overflow argument -18446744073709551615"},
      {"99999999999999999999999", 10, 0, Raised::kOverflow,
       "parseulong overflow argument 99999999999999999999999"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("text '" + c.text + "' base " + std::to_string(c.base));
    uint32_t value = 0;
    std::string message;
    EXPECT_EQ(Classify([&] { value = parseulong(c.text, c.base); }, message), c.raised);
    EXPECT_EQ(message, c.message);
    if (c.raised == Raised::kNone) {
      // The expected value is cast to uint32_t so the table's long long compares with the unsigned
      // result.
      EXPECT_EQ(value, static_cast<uint32_t>(c.value));
    }
  }
}

TEST_F(TextHelpersTest, ParsedoubleReadsTheLeadingNumber) {
  // Only the leading number is read and the rest is ignored; text with no number gives 0 without
  // an exception, and only empty text is refused.
  EXPECT_DOUBLE_EQ(parsedouble("1.5abc"), 1.5);
  EXPECT_DOUBLE_EQ(parsedouble("-2e3"), -2000.0);
  EXPECT_DOUBLE_EQ(parsedouble("abc"), 0.0);
  std::string message;
  EXPECT_EQ(Classify([] { parsedouble(""); }, message), Raised::kInvalid);
  EXPECT_EQ(message, "parsedouble string size 0");
}

TEST_F(TextHelpersTest, RefusalsAreLoggedWithALineFeed) {
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  // With debug on, each refusal writes its exception message to stderr followed by a line feed, in
  // call order.
  EXPECT_THROW(parselong("2147483647"), std::overflow_error);
  EXPECT_THROW(parseulong(""), std::invalid_argument);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "parselong overflow argument 2147483647\nparseulong string size 0\n");
}

TEST_F(TextHelpersTest, Trimblank) {
  EXPECT_EQ(trimblank(" \t\r\nab c\n "), "ab c");
  EXPECT_EQ(trimblank("\vx\f"), "\vx\f");  // vertical tab and form feed are not blanks
  // With a length, only that many leading characters are kept and then trimmed: "  ab " becomes
  // "ab". A length beyond the text takes the whole text.
  EXPECT_EQ(trimblank("  ab  cd", 5), "ab");
  EXPECT_EQ(trimblank("ab", 10), "ab");
  EXPECT_EQ(trimblank(" \t "), "");
}

TEST_F(TextHelpersTest, NaturalcompareTable) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // Digit runs compare by numeric value, so 9 sorts before 10. When the values are equal, the run
  // with more leading zeros sorts after: x010 > x10 and x0 < x00.
  const Case cases[] = {
      {"v9", "v10", -1},
      {"eth2", "eth10", -1},
      {"eth10", "eth10", 0},
      {"eth", "eth0", -1},
      {"a", "b", -1},
      {"eth1a", "eth1b", -1},
      {"x010", "x10", 1},  // equal values, then the shorter suffix of the longer run wins
      {"x0", "x00", -1},
      {"", "", 0},
      // Runs far beyond any integer width compare by value without overflowing.
      {"n99999999999999999999", "n100000000000000000000", -1},
      {"n100000000000000000000", "n99999999999999999999", 1},
      {"n123456789012345678901234567890x", "n123456789012345678901234567890x", 0},
      {"n123456789012345678901234567890a", "n123456789012345678901234567890b", -1},
      {"n00099999999999999999999", "n99999999999999999999", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int result = naturalcompare(c.a, c.b);
    // Only the sign is checked, because runs too long for an integer give no usable difference.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }
  // Numbers that fit answer their difference.
  EXPECT_EQ(naturalcompare("v3", "v10"), -7);
}

TEST_F(TextHelpersTest, NaturalcompareIsLinearOnLongZeroRuns) {
  // Both runs have the value 1 and a has one leading zero more, so it sorts after b; at 200000
  // digits the runs are far too wide for any integer.
  const std::string a = "n" + std::string(200000, '0') + "1";
  const std::string b = "n" + std::string(199999, '0') + "1";
  EXPECT_GT(naturalcompare(a, b), 0);
  EXPECT_LT(naturalcompare(b, a), 0);
}

TEST_F(TextHelpersTest, Parsehex) {
  // Each character shifts the result left by four bits, and a character that is not a hex digit
  // adds 0, so "1G" is 0x10 and "1-2" is 0x102. Sixteen F digits fill all 64 bits.
  EXPECT_EQ(parsehex("1F"), 0x1Fu);
  EXPECT_EQ(parsehex("00aB"), 0xABu);
  EXPECT_EQ(parsehex("1G"), 0x10u);  // other characters weigh 0 but keep their place
  EXPECT_EQ(parsehex(""), 0u);
  EXPECT_EQ(parsehex("FFFFFFFFFFFFFFFF"), UINT64_MAX);
  EXPECT_EQ(parsehex("1-2"), 0x102u);
}

TEST_F(TextHelpersTest, FindnocaseAndComparenocase) {
  // "Network " is eight characters, so the match starts at index 8. An empty needle matches at 0,
  // and a needle longer than the text finds nothing.
  EXPECT_EQ(findnocase("Network ETH0", "eth"), 8u);
  EXPECT_EQ(findnocase("abc", ""), 0u);
  EXPECT_EQ(findnocase("abc", "abcd"), std::nullopt);
  EXPECT_EQ(findnocase("abc", "x"), std::nullopt);

  EXPECT_EQ(comparenocase("Version", "VERSION"), 0);
  EXPECT_LT(comparenocase("abc", "abd"), 0);
  // A text that is a prefix of the other sorts first.
  EXPECT_LT(comparenocase("ab", "abc"), 0);
  EXPECT_GT(comparenocase("abc", "ab"), 0);
  // A length limits the comparison to that many characters: 3 stops before X and y, 4 includes
  // them, and 10 runs past both ends and compares the whole texts.
  EXPECT_EQ(comparenocase("abcX", "ABCy", 3), 0);
  EXPECT_NE(comparenocase("abcX", "ABCy", 4), 0);
  EXPECT_EQ(comparenocase("ab", "AB", 10), 0);
}

TEST_F(TextHelpersTest, Formatnumber) {
  // Base 16 gives lowercase digits with no prefix; base 8 gives "255" just as base 10 does, so of
  // the bases tried only 16 changes the digits.
  EXPECT_EQ(formatnumber(255, 16), "ff");
  EXPECT_EQ(formatnumber(255, 10), "255");
  EXPECT_EQ(formatnumber(255, 8), "255");
  EXPECT_EQ(formatnumber(UINT64_MAX, 16), "ffffffffffffffff");
  EXPECT_EQ(formatnumber(0, 16), "0");
}

}  // namespace
}  // namespace lanprobe
