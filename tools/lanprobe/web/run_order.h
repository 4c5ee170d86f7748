// A run as the console's API asks for it ({device, test, parameters, retries, loop}), checked
// as the CLI checks `lanprobe run` before anything reaches the component.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device_table.h"
#include "run_request.h"

namespace lanprobe::web {

/// The longest parameter value the console passes on.
inline constexpr size_t kMaxParameterValue = 1024;
inline constexpr size_t kMaxParameters = 64;

/// The request for `body` on one of `devices` (named as the CLI accepts: eth3, its kernel
/// name or its MAC address). False with `error` set, fit for the operator, when the body is
/// not such an object, the adapter or test is unknown, or a parameter is not the test's or
/// out of its range.
bool ReadRunOrder(const nlohmann::json& body, const std::vector<cli::DeviceRow>& devices,
                  bool factory, cli::RunRequest& request, std::string& error);

}  // namespace lanprobe::web
