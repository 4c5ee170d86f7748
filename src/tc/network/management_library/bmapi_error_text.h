// The texts of the management library's result codes, for the detail of error reports.
#pragma once

#include <string_view>

#include "contracts/bmapi_abi.h"

namespace lanprobe {

/// The text of a result code as the library documents it; "Undefined" for a code not
/// in its table.
std::string_view BmapiErrorText(bmapi::ResultCode code);

}  // namespace lanprobe
