// The "timeout" parameter element of the network tests.
#include "tc/network/checks/timeout_parameter.h"

#include "common/translation.h"
#include "framework/parameter.h"

namespace lanprobe {

// Builds the element with its attributes in the order the host expects. min, max and defaultValue
// go through unchanged as text, so each test supplies its own range; only caption and description
// are passed through Translate.
XmlObject TimeoutParameterElement(const char* min, const char* max, const char* defaultValue) {
  return ParameterElement({{"name", "timeout"},
                           {"caption", Translate("Timeout")},
                           {"description", Translate("Timeout period in seconds")},
                           {"type", "int"},
                           {"min", min},
                           {"max", max},
                           {"defaultValue", defaultValue}});
}

}  // namespace lanprobe
