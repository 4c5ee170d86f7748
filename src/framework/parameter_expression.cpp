// Evaluation of the arithmetic expressions typed for integer test parameters.
#include "framework/parameter_expression.h"

#include <cstdint>
#include <string>

#include "common/mda_error.h"

namespace lanprobe {
namespace {

// All arithmetic runs on uint32_t, whose overflow wraps by definition; the
// result is read back as a two's-complement int at the end.
using Word = uint32_t;

bool IsOperator(char c) {
  return c == '+' || c == '-' || c == '*' || c == '/';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int ToInt(Word word) {
  return static_cast<int>(word);
}  // modular since C++20

[[noreturn]] void RaiseMalformed() {
  throw FrontendError(kParameterRangeCaption, kMalformedExpressionDetail);
}

// Splits the text into runs of non-operator characters. After each token (and
// at the start) it skips a run of operators and remembers the last one skipped.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) { SkipOperators(); }

  bool HasToken() const { return position_ < text_.size(); }
  /// The last operator skipped.
  char Operator() const { return operator_; }
  /// Only when HasToken(); never empty then.
  std::string_view Next() {
    const size_t start = position_;
    while (position_ < text_.size() && !IsOperator(text_[position_])) ++position_;
    const std::string_view token = text_.substr(start, position_ - start);
    SkipOperators();
    return token;
  }

 private:
  void SkipOperators() {
    while (position_ < text_.size() && IsOperator(text_[position_])) {
      operator_ = text_[position_];
      ++position_;
    }
  }

  std::string_view text_;
  size_t position_ = 0;
  char operator_ = '\0';
};

// The decimal digits at the start of `text`, modulo 2^32.
Word DecimalPrefix(std::string_view text) {
  Word value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) break;
    value = value * 10u + static_cast<Word>(c - '0');
  }
  return value;
}

// The hexadecimal digits at the start of `text`, modulo 2^32.
Word HexPrefix(std::string_view text) {
  Word value = 0;
  for (const char c : text) {
    Word digit = 0;
    if (IsDigit(c)) {
      digit = static_cast<Word>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<Word>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<Word>(c - 'A' + 10);
    } else {
      break;
    }
    value = value * 16u + digit;
  }
  return value;
}

// Truncating division in a wider type, so that INT_MIN / -1 wraps instead of trapping.
Word Divide(Word dividend, Word divisor) {
  const int64_t quotient = int64_t{ToInt(dividend)} / int64_t{ToInt(divisor)};
  return static_cast<Word>(quotient);
}

class Evaluator {
 public:
  Evaluator(int min, int max) : min_(min), max_(max) {}

  // `text` holds no spaces. `nesting` counts the parenthesised groups around it.
  Word Evaluate(std::string_view text, size_t nesting) const {
    if (nesting > kMaxExpressionNesting) RaiseMalformed();
    Tokenizer tokens(text);
    if (!tokens.HasToken()) return 0;
    // Everything after a "+" or "-" is one operand: a - (b - (c ...)). Kept as a
    // running sum with alternating sign, which wraps to the same result, so that
    // a long chain of terms needs no recursion.
    Word total = 0;
    bool subtract = false;
    for (;;) {
      Word product = Term(tokens, tokens.Next(), nesting);
      while (tokens.HasToken() && (tokens.Operator() == '*' || tokens.Operator() == '/')) {
        const char op = tokens.Operator();
        const Word factor = Term(tokens, tokens.Next(), nesting);
        if (op == '*') {
          product *= factor;
        } else {
          if (factor == 0) throw FrontendError(kParameterRangeCaption, kDivideByZeroDetail);
          product = Divide(product, factor);
        }
      }
      total = subtract ? total - product : total + product;
      if (!tokens.HasToken()) return total;
      if (tokens.Operator() == '-') subtract = !subtract;
    }
  }

 private:
  Word Term(Tokenizer& tokens, std::string_view token, size_t nesting) const {
    if (token.front() == '(') return Group(tokens, token.substr(1), nesting);
    if (token == "MAX") return static_cast<Word>(max_);
    if (token == "MIN") return static_cast<Word>(min_);
    switch (token.back()) {
      case 'G':
        return DecimalPrefix(token) << 30;
      case 'M':
        return DecimalPrefix(token) << 20;
      case 'K':
        return DecimalPrefix(token) << 10;
      default:
        break;
    }
    if (token.starts_with("0x")) return HexPrefix(token.substr(2));
    return DecimalPrefix(token);
  }

  // A parenthesised group: takes tokens until the parentheses balance, then
  // evaluates the text between the opening parenthesis and the last closing one.
  // `first` is the group's first token without its "(". Since operator runs are
  // single characters by now, the tokens taken with the operators between them
  // are one stretch of the text, so the group needs no copy of it.
  Word Group(Tokenizer& tokens, std::string_view first, size_t nesting) const {
    const char* begin = first.data();
    std::string_view piece = first;
    // Wide enough for any count of parentheses a text can hold.
    int64_t depth = 1;
    for (;;) {
      size_t opening = 0;
      while (opening < piece.size() && piece[opening] == '(') ++opening;
      size_t closing = 0;
      while (closing < piece.size() && piece[piece.size() - 1 - closing] == ')') ++closing;
      depth += static_cast<int64_t>(opening) - static_cast<int64_t>(closing);
      if (depth <= 0) break;
      if (!tokens.HasToken()) RaiseMalformed();
      piece = tokens.Next();
    }
    // The depth fell because the last piece ends with ")": that one is left out.
    const auto length = static_cast<size_t>(piece.data() + piece.size() - begin);
    return Evaluate(std::string_view(begin, length > 0 ? length - 1 : 0), nesting + 1);
  }

  int min_;
  int max_;
};

}  // namespace

int EvaluateParameterExpression(std::string_view text, int min, int max) {
  // Spaces mean nothing, and of a run of operators only the last one counts (a
  // leading run is skipped either way): both are dropped here, once.
  std::string compact;
  compact.reserve(text.size());
  for (const char c : text) {
    if (c == ' ') continue;
    if (IsOperator(c) && !compact.empty() && IsOperator(compact.back())) {
      compact.back() = c;
    } else {
      compact += c;
    }
  }
  return ToInt(Evaluator(min, max).Evaluate(compact, 0));
}

}  // namespace lanprobe
