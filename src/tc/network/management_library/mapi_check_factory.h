// Builds the vendor-library tests that the test assignment chooses for an adapter.
#pragma once

#include <memory>

#include "tc/network/checks/check_assignment.h"

namespace lanprobe {

/// The test of the request's class ("MAPIBaseTest", "MAPILedTest", "MAPISpeedTest",
/// "MAPIExtLoopbackTest") for `device`; nullptr for any other class.
std::unique_ptr<Test> MakeVendorLibraryTest(const VendorTestRequest& request,
                                            NetworkDevice& device);

}  // namespace lanprobe
