// Checks of a run's input against the tests and parameters the component lists.
#include "parameter_check.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>

#include "run_request.h"

namespace lanprobe::cli {
namespace {

std::string Join(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) {
    if (!joined.empty()) joined += ", ";
    joined += item;
  }
  return joined;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// A decimal number, "-" allowed; nullopt for anything else, including out-of-range text.
std::optional<long long> Integer(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Digits with an optional minus: the component's expressions skip a leading '-', so "-1"
// would reach a test as 1; it is judged here by its value instead.
bool IsPlainDecimal(const std::string& text) {
  const size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
  return text.size() > digits && std::all_of(text.begin() + digits, text.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) != 0;
         });
}

// The component reads int parameters as 32-bit values; it applies the upper bound only
// when it lies above the lower one.
bool WithinRange(const std::string& value, long long min, long long max) {
  const std::optional<long long> number = Integer(value);
  if (!number || *number > INT32_MAX) return false;  // no int holds it
  return *number >= min && (min >= max || *number <= max);
}

bool IsOwnParameter(const ParameterEntry& parameter) {
  return parameter.name != kRetriesParameter;
}

std::string UnknownParameter(const TestEntry& test, const std::string& name) {
  std::string error = test.name;
  error.append(" has no parameter ").append(name);
  for (const ParameterEntry& parameter : test.parameters) {
    if (IsOwnParameter(parameter) && SameIgnoringCase(parameter.name, name)) {
      return error.append(" (names are case-sensitive: ").append(parameter.name).append(")");
    }
  }
  const std::vector<std::string> valid = DescribeParameters(test);
  if (valid.empty()) return error.append("; it takes none");
  if (valid.size() == 1 && valid.front().starts_with("--")) {
    return error.append("; it takes none (only ").append(valid.front()).append(")");
  }
  return error.append("; it takes ").append(Join(valid));
}

}  // namespace

std::vector<std::string> DescribeParameters(const TestEntry& test) {
  std::vector<std::string> described;
  bool retries = false;
  for (const ParameterEntry& parameter : test.parameters) {
    if (!IsOwnParameter(parameter)) {
      retries = true;
      continue;
    }
    std::string text = parameter.name;
    text.append(" (").append(parameter.type.empty() ? "text" : parameter.type);
    if (!parameter.min.empty() && !parameter.max.empty()) {
      text.append(" ").append(parameter.min).append("-").append(parameter.max);
    }
    if (!parameter.defaultValue.empty()) text.append(", default ").append(parameter.defaultValue);
    described.push_back(text.append(")"));
  }
  if (retries) described.emplace_back("--retries");
  return described;
}

bool CheckParametersAgainstTest(const TestEntry& test,
                                const std::vector<std::pair<std::string, std::string>>& parameters,
                                std::string& error) {
  for (const auto& parameter : parameters) {
    // Named copies of the pair's halves: older clang cannot capture structured bindings.
    const std::string& name = parameter.first;
    const std::string& value = parameter.second;
    const auto entry =
        std::find_if(test.parameters.begin(), test.parameters.end(),
                     [&](const ParameterEntry& p) { return IsOwnParameter(p) && p.name == name; });
    if (entry == test.parameters.end()) {
      error = UnknownParameter(test, name);
      return false;
    }
    if (entry->type != "int" || !IsPlainDecimal(value)) continue;
    const std::optional<long long> min = Integer(entry->min);
    const std::optional<long long> max = Integer(entry->max);
    if (!min || !max || WithinRange(value, *min, *max)) continue;
    error = name;
    error.append("=").append(value).append(" is out of range: ");
    if (*min < *max) {
      error.append("please enter a value between ").append(entry->min).append(" and ");
      error.append(entry->max);
    } else {
      error.append("please enter at least ").append(entry->min);
    }
    return false;
  }
  return true;
}

bool ParseNamedParameter(const std::string& name, const std::string& value,
                         std::pair<std::string, std::string>& parameter, std::string& error) {
  // NAME=VALUE is split at its first '=': the rest of such a name would go into the value.
  if (name.find('=') != std::string::npos) {
    // The words ParseParameter uses for every other name that is no XML name.
    error = "'" + name +
            "' cannot be a parameter name (letters, digits, '_', '-', '.'; "
            "not starting with a digit)";
    return false;
  }
  return ParseParameter(name + "=" + value, parameter, error);
}

bool CheckSkippedTests(const std::vector<std::string>& skip, const std::vector<std::string>& known,
                       std::string& error) {
  for (const std::string& name : skip) {
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    error = "--skip ";
    error.append(name).append(": no such test here; the tests are ").append(Join(known));
    return false;
  }
  return true;
}

}  // namespace lanprobe::cli
