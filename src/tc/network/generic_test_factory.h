// The generic network tests by class name: what the test assignment builds for an adapter.
#pragma once

#include <memory>
#include <string>

#include "framework/test.h"

namespace lanprobe {

class NetworkDevice;

/// A new test of `className` for `device`; nullptr for a class that is not a generic test.
std::unique_ptr<Test> MakeGenericNetworkTest(const std::string& className, NetworkDevice& device);

}  // namespace lanprobe
