// PostgreSQL array literals.
#include "station_db/sql_array.h"

namespace lanprobe {

// Each element is wrapped in double quotes, and a backslash is put before every quote or backslash
// inside it, so a value like a"b becomes "a\"b". A missing value becomes a bare NULL, which a
// quoted "NULL" would not be.
std::string TextArrayLiteral(const std::vector<DbValue>& values) {
  std::string literal = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) literal += ',';
    if (!values[i]) {
      literal += "NULL";
      continue;
    }
    literal += '"';
    for (const char c : *values[i]) {
      if (c == '"' || c == '\\') literal += '\\';
      literal += c;
    }
    literal += '"';
  }
  literal += '}';
  return literal;
}

std::string IntegerArrayLiteral(const std::vector<std::int64_t>& values) {
  std::string literal = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) literal += ',';
    literal += std::to_string(values[i]);
  }
  literal += '}';
  return literal;
}

}  // namespace lanprobe
