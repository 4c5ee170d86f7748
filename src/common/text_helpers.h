// Number parsing and small text helpers shared by the whole component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lanprobe {

/// Whole-text signed conversion (strtol rules; base 0 lets the text choose).
/// Raises std::invalid_argument, std::overflow_error or std::underflow_error;
/// the 32-bit limits themselves are refused.
int32_t parselong(const std::string& text, int base = 10);
/// Whole-text unsigned 32-bit conversion (strtoul rules of a 32-bit unsigned long: a negative
/// text wraps, "-1" is 4294967295). Raises std::invalid_argument, or std::overflow_error for a
/// magnitude beyond 32 bits.
uint32_t parseulong(const std::string& text, int base = 10);
/// The leading number of the text (trailing characters ignored; none gives 0).
double parsedouble(const std::string& text);
/// Removes tab, line feed, carriage return and space from both ends of the first
/// `length` characters (0: the whole text).
/// The value of the text's leading decimal digits, saturating at INT_MAX; `fallback` when the
/// text does not start with a digit. How run requests read their numeric settings leniently
/// ("100Mb" is 100, "auto" the fallback).
int leadingdecimal(std::string_view text, int fallback);

std::string trimblank(std::string_view text, size_t length = 0);
/// Embedded decimal numbers compare by value, so "v9" < "v10".
int naturalcompare(std::string_view a, std::string_view b);
/// Hexadecimal digits weighted from the end; other characters count as 0.
uint64_t parsehex(std::string_view text);
/// Position of the first case-insensitive occurrence of `needle`, or nullopt.
std::optional<size_t> findnocase(std::string_view haystack, std::string_view needle);
/// ASCII case-insensitive comparison over at most `count` characters (0: whole texts).
int comparenocase(std::string_view a, std::string_view b, size_t count = 0);
/// `value` in hexadecimal (as the standard stream writes it) when base is 16, else in decimal.
std::string formatnumber(uint64_t value, int base);

}  // namespace lanprobe
