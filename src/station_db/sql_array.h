// PostgreSQL array literals, so that a batch of values travels as one parameter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "station_db/db_connection.h"

namespace lanprobe {

/// The text form of a text[] holding `values` (nullopt: NULL): every element quoted, with
/// its quotes and backslashes escaped, so that any text arrives as it is.
std::string TextArrayLiteral(const std::vector<DbValue>& values);

/// The text form of a bigint[].
std::string IntegerArrayLiteral(const std::vector<std::int64_t>& values);

}  // namespace lanprobe
