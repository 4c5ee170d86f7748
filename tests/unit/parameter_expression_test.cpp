// Tests of the expression evaluator behind integer test parameters.
#include "framework/parameter_expression.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/mda_error.h"

namespace lanprobe {
namespace {

struct Case {
  const char* text;
  int expected;
};

// Range 0..60 binds MIN and MAX unless a case says otherwise.
int Evaluate(const std::string& text, int min = 0, int max = 60) {
  return EvaluateParameterExpression(text, min, max);
}

// The detail of the FrontendError that evaluating `text` raises ("" when none).
std::string ErrorDetail(const std::string& text) {
  try {
    Evaluate(text);
  } catch (const FrontendError& error) {
    EXPECT_EQ(error.Caption(), "Parameter outside acceptable range") << text;
    return error.Detail();
  }
  return "";
}

TEST(ParameterExpressionTest, EvaluatesTable) {
  const Case cases[] = {
      // Plain numbers; every space is removed.
      {"", 0},
      {"   ", 0},
      {"0", 0},
      {"42", 42},
      {" 4 2 ", 42},
      {"007", 7},
      // Range names are case-sensitive and whole.
      {"MAX", 60},
      {"MIN", 0},
      {"MAX/2", 30},
      {"max", 0},
      {"MAXX", 0},
      // Parentheses.
      {"(2+3)*4", 20},
      {"((2+3))*4", 20},
      {"(2)", 2},
      {"2*(3+4)", 14},
      {"(1+(2*3))*2", 14},
      {"(MAX-10)/5", 10},
      {"()", 0},
      // "*" and "/" bind tighter and group to the left; all after "+" or "-" is
      // one operand: 10-2-3 is 10-(2-3), 10-2+3 is 10-(2+3).
      {"2*3+4", 10},
      {"2+3*4", 14},
      {"10-2-3", 11},
      {"10-2+3", 5},
      {"20/2/5", 2},
      {"7/2", 3},
      // Operator runs: a leading one is skipped, a trailing one ignored, and of
      // one between terms only the last operator counts (2*-3 is 2-3).
      {"-5", 5},
      {"+-*/5", 5},
      {"5+", 5},
      {"2*-3", -1},
      {"2+*3", 6},
      // Suffixes and hexadecimal; a suffix wins over the prefix (0x1K is 0 K).
      {"1K", 1024},
      {"2M", 2 << 20},
      {"1G", 1 << 30},
      {"K", 0},
      {"0x10", 16},
      {"0xfF", 255},
      {"0x", 0},
      {"0xg1", 0},
      {"0X10", 0},
      {"0x1K", 0},
      // Anything else: the decimal digits it starts with.
      {"12abc", 12},
      {"abc", 0},
      {"1.5", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Evaluate(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ParameterExpressionTest, MinAndMaxComeFromTheRange) {
  EXPECT_EQ(Evaluate("MIN+MAX", 10, 10000), 10010);
  EXPECT_EQ(Evaluate("MAX", -5, -1), -1);
}

TEST(ParameterExpressionTest, Rejections) {
  const std::string divide = "Please don't divide by zero.";
  const std::string malformed = "Malformed expression, Check your parenthesis.";
  const struct {
    const char* text;
    const std::string& detail;
  } cases[] = {
      {"8/0", divide},     {"8/(1-1)", divide}, {"8/abc", divide},       {"1+8/0", divide},
      {"(2+3", malformed}, {"(", malformed},    {"((2+3)*4", malformed}, {"1+(2", malformed},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorDetail(c.text), c.detail) << c.text;
}

// 32-bit arithmetic wraps around as two's complement does; so do numbers too
// long for 32 bits.
TEST(ParameterExpressionTest, ArithmeticWrapsAround) {
  const Case cases[] = {
      {"3G", static_cast<int>(3u << 30)},
      {"4G", 0},
      {"2147483647+1", INT_MIN},
      {"0x7fffffff*2", -2},
      {"0xffffffff", -1},
      {"0x100000005", 5},
      {"4294967301", 5},  // 2^32 + 5
      {"99999999999", static_cast<int>(99999999999LL % (1LL << 32))},
      {"99999999999999999999999999999999", -1},  // 10^32 - 1
      {"99999999999K", static_cast<int>(static_cast<uint32_t>(99999999999ULL) << 10)},
  };
  for (const Case& c : cases) EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;

  // INT_MIN / -1 overflows; it must wrap to INT_MIN rather than trap.
  EXPECT_EQ(Evaluate("MIN/(0-1)", INT_MIN, INT_MAX), INT_MIN);
  EXPECT_EQ(Evaluate("MIN*(0-1)", INT_MIN, INT_MAX), INT_MIN);
  EXPECT_EQ(Evaluate("MAX-MIN", INT_MIN, INT_MAX), -1);
  EXPECT_EQ(Evaluate("MIN-MAX", INT_MIN, INT_MAX), 1);
}

TEST(ParameterExpressionTest, NestingUpToTheLimitEvaluates) {
  const size_t depth = kMaxExpressionNesting;
  const std::string text = std::string(depth, '(') + "2+3" + std::string(depth, ')') + "*4";
  EXPECT_EQ(Evaluate(text), 20);
}

TEST(ParameterExpressionTest, HostileInputIsRefusedOrEvaluatedWithoutExhaustingTheStack) {
  const std::string malformed = "Malformed expression, Check your parenthesis.";
  // One level beyond the limit, and far beyond it.
  for (const size_t depth : {kMaxExpressionNesting + 1, size_t{100000}}) {
    EXPECT_EQ(ErrorDetail(std::string(depth, '(') + "1" + std::string(depth, ')')), malformed)
        << depth;
    EXPECT_EQ(ErrorDetail(std::string(depth, '(') + "1"), malformed) << depth;
  }
  // Nesting built of separate tokens: (1+(1+(1+ ... ))).
  std::string chained;
  for (int i = 0; i < 50000; ++i) chained += "(1+";
  chained.append("1").append(50000, ')');
  EXPECT_EQ(ErrorDetail(chained), malformed);

  // Long chains of operators need no recursion and are evaluated.
  std::string sum;
  std::string alternating = "0";
  for (int i = 0; i < 100000; ++i) {
    sum += "+1";
    alternating += "-1";
  }
  EXPECT_EQ(Evaluate(sum), 100000);
  // 0-(1-(1-(1-...))) over 100000 ones.
  EXPECT_EQ(Evaluate(alternating), 0);
  EXPECT_EQ(Evaluate(std::string("0").append(100000, '*').append("5")), 0);

  std::string product = "1";
  for (int i = 0; i < 100000; ++i) product += "*2";
  EXPECT_EQ(Evaluate(product), 0);  // 2^100000 wraps to 0

  // Stray parentheses that never nest past the first group.
  EXPECT_EQ(Evaluate(std::string(100000, ')')), 0);
  EXPECT_EQ(Evaluate("(1" + std::string(100000, ')')), 1);
}

}  // namespace
}  // namespace lanprobe
