// Steps that several of BMAPI's operations share: the version trace and failure reports.
#pragma once

#include <string>

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "tc/network/management_library/bmapi_error_text.h"
#include "tc/network/management_library/bmapi_library.h"

namespace lanprobe {

/// Asks the library for its version and traces it.
inline void LogBmapiVersion(const BmapiLibrary& library) {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  library.BmapiGetVersion(&major, &minor, &build);
  DebugPrint("BMAPI version %u.%u.%u\n", major, minor, build);
}

/// An MdaError with `caption` and the text of the library's result code as detail.
[[noreturn]] inline void ThrowBmapiFailure(const char* caption, bmapi::ResultCode code) {
  throw MdaError(caption, std::string(BmapiErrorText(code)), "");
}

}  // namespace lanprobe
