// The "timeout" parameter element that several network tests offer, each with its own range.
#pragma once

#include "common/xml_object.h"

namespace lanprobe {

/// The `parameter` element "timeout" in seconds, attributes in the order the host expects:
/// name, caption, description, type, min, max, defaultValue. The run reads the attribute
/// itself, leniently, so no parameter object checks it.
XmlObject TimeoutParameterElement(const char* min, const char* max, const char* defaultValue);

}  // namespace lanprobe
