// The documented texts of the management library's result codes, found by code.
#include "tc/network/management_library/bmapi_error_text.h"

#include <algorithm>
#include <iterator>

#include "contracts/bmapi_result_codes.h"

namespace lanprobe {

std::string_view BmapiErrorText(bmapi::ResultCode code) {
  const auto* const end = std::end(bmapi::kResultTexts);
  const auto* const row = std::lower_bound(
      std::begin(bmapi::kResultTexts), end, code,
      [](const bmapi::ResultText& entry, bmapi::ResultCode wanted) { return entry.code < wanted; });
  return row != end && row->code == code ? row->text : "Undefined";
}

}  // namespace lanprobe
