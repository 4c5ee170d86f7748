// The "timeout" parameter that several network tests offer, each with its own range.
#pragma once

#include "framework/parameter_spec.h"

namespace lanprobe {

/// The parameter "timeout" in seconds, attributes in the order the host expects: name,
/// caption, description, type, min, max, defaultValue. The run reads the attribute itself,
/// leniently, so no parameter object checks it.
constexpr ParameterSpec TimeoutParameter(int min, int max, const char* defaultValue) {
  return {"timeout", "Timeout", "Timeout period in seconds", ParameterType::kInt, defaultValue,
          min,       max,       RangePlace::kAfterType};
}

}  // namespace lanprobe
