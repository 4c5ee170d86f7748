// libFuzzer target: the expressions an operator types for an integer test parameter, evaluated
// alone and through NumericParameter<int>. Texts without parentheses are also evaluated by a
// plain recursive reading of the rules, which the evaluator must agree with.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/mda_error.h"
#include "framework/parameter.h"
#include "framework/parameter_expression.h"
#include "fuzz_support.h"

using lanprobe::fuzz::Expect;

namespace {

// The reference keeps to inputs whose recursion (one level per + or -) stays shallow.
constexpr size_t kReferenceLimit = 2048;

bool IsOperator(char c) {
  return c == '+' || c == '-' || c == '*' || c == '/';
}

uint32_t Digits(std::string_view text, uint32_t base) {
  uint32_t value = 0;
  for (const char c : text) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    value = value * base + digit;
  }
  return value;
}

uint32_t ReferenceTerm(std::string_view token, int min, int max) {
  if (token == "MAX") return static_cast<uint32_t>(max);
  if (token == "MIN") return static_cast<uint32_t>(min);
  if (token.back() == 'G') return Digits(token, 10) << 30;
  if (token.back() == 'M') return Digits(token, 10) << 20;
  if (token.back() == 'K') return Digits(token, 10) << 10;
  if (token.starts_with("0x")) return Digits(token.substr(2), 16);
  return Digits(token, 10);
}

// The rules as written: "*" and "/" apply to the running value; after "+" or "-" the whole rest
// of the text is one operand. Answers nullopt for a division by zero. `text` holds no spaces.
std::optional<uint32_t> Reference(std::string_view text, int min, int max) {
  size_t at = 0;
  char op = '\0';
  const auto skipOperators = [&] {
    while (at < text.size() && IsOperator(text[at])) op = text[at++];
  };
  const auto nextToken = [&] {
    const size_t start = at;
    while (at < text.size() && !IsOperator(text[at])) ++at;
    const std::string_view token = text.substr(start, at - start);
    skipOperators();
    return token;
  };
  skipOperators();
  if (at == text.size()) return 0;
  uint32_t value = ReferenceTerm(nextToken(), min, max);
  while (at < text.size()) {
    if (op == '*') {
      value *= ReferenceTerm(nextToken(), min, max);
    } else if (op == '/') {
      const uint32_t divisor = ReferenceTerm(nextToken(), min, max);
      if (divisor == 0) return std::nullopt;
      value = static_cast<uint32_t>(int64_t{static_cast<int32_t>(value)} /
                                    int64_t{static_cast<int32_t>(divisor)});
    } else {
      const std::optional<uint32_t> rest = Reference(text.substr(at), min, max);
      if (!rest) return std::nullopt;
      return op == '+' ? value + *rest : value - *rest;
    }
  }
  return value;
}

std::optional<int> Evaluate(std::string_view text, int min, int max) {
  try {
    return lanprobe::EvaluateParameterExpression(text, min, max);
  } catch (const lanprobe::FrontendError&) {
    return std::nullopt;
  }
}

void CompareWithReference(const std::string& text, int min, int max) {
  if (text.size() > kReferenceLimit || text.find('(') != std::string::npos) return;
  std::string compact;
  for (const char c : text) {
    if (c != ' ') compact += c;
  }
  const std::optional<uint32_t> expected = Reference(compact, min, max);
  const std::optional<int> actual = Evaluate(text, min, max);
  Expect(expected.has_value() == actual.has_value(), "both refuse a division by zero alike");
  if (expected) {
    Expect(static_cast<int>(*expected) == *actual, "the evaluator agrees with the rules");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = lanprobe::fuzz::AsText(data, size);
  static constexpr struct {
    int min, max;
  } kRanges[] = {{0, 60}, {10, 10000}, {5, 5}, {INT_MIN, INT_MAX}};
  for (const auto& range : kRanges) {
    CompareWithReference(text, range.min, range.max);
    lanprobe::NumericParameter<int> parameter("timeout", "Timeout", "", range.min, range.min,
                                              range.max);
    try {
      parameter.setValue(text);
      const int value = parameter.value();
      Expect(value >= range.min, "an accepted value is not below the minimum");
      Expect(range.min >= range.max || value <= range.max, "nor above the maximum");
    } catch (const lanprobe::FrontendError&) {
      // Out of range, a division by zero or unbalanced parentheses.
    }
  }
  // MIN and MAX are the only terms that depend on the range (spaces do not separate them).
  std::string compact = text;
  std::erase(compact, ' ');
  if (compact.find("MIN") == std::string::npos && compact.find("MAX") == std::string::npos) {
    Expect(Evaluate(text, 0, 60) == Evaluate(text, INT_MIN, INT_MAX),
           "a text without MIN or MAX means the same in every range");
  }
  return 0;
}
