// The one seam through which the lifecycle gets a new component without knowing its class.
#pragma once

#include <memory>
#include <string>

#include "interface/component.h"

namespace lanprobe {

/// A new component of the kind this library offers, built from the Initialize argument.
/// Defined by the library's composition root, the one place that names the component class.
std::unique_ptr<TestComponent> CreateComponent(const std::string& initializeArgument);

}  // namespace lanprobe
