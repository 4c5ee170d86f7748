// The arithmetic expressions an operator may type for an integer test parameter.
#pragma once

#include <cstddef>
#include <string_view>

namespace lanprobe {

/// Caption of every rejection of a parameter value.
inline constexpr const char* kParameterRangeCaption = "Parameter outside acceptable range";
inline constexpr const char* kDivideByZeroDetail = "Please don't divide by zero.";
inline constexpr const char* kMalformedExpressionDetail =
    "Malformed expression, Check your parenthesis.";

/// Parenthesised groups nest at most this deep; deeper text is refused as malformed
/// so that no input can exhaust the stack.
inline constexpr size_t kMaxExpressionNesting = 256;

/// Evaluates `text` in 32-bit signed arithmetic, with MIN and MAX standing for `min`
/// and `max`. Spaces are ignored and the empty text is 0. Operators are + - * /:
/// "*" and "/" group to the left and bind tighter, while everything after a "+" or
/// "-" is one operand, so 10-2-3 is 11; a leading operator is skipped (-5 is 5).
/// Terms: (expression), MIN, MAX, a decimal number with an optional K, M or G
/// suffix (times 2^10, 2^20, 2^30), 0x and hexadecimal digits; any other term is
/// the decimal digits it starts with (none: 0).
///
/// Results and numbers that do not fit in 32 bits wrap around modulo 2^32, as
/// two's-complement arithmetic does (so INT_MIN / -1 is INT_MIN). Raises
/// FrontendError for a division by zero and for unbalanced or too deeply nested
/// parentheses.
int EvaluateParameterExpression(std::string_view text, int min, int max);

}  // namespace lanprobe
