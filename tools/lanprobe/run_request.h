// The runTest and cancelTest documents lanprobe sends, built from the command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lanprobe::cli {

struct RunRequest {
  std::string device;
  std::string test;
  std::optional<int> retries;
  std::optional<int> loop;
  bool ledIdentify = false;  ///< prompts in LED-identification mode (superLedTest)
  std::vector<std::pair<std::string, std::string>> parameters;
};

/// An XML name: a letter, '_', ':' or non-ASCII character, then also digits, '-' and '.'.
bool IsXmlName(std::string_view name);
/// A test parameter from "NAME=VALUE". False with `error` set when the name is no XML
/// name, names one of the request's own attributes, or the value holds a control
/// character that XML cannot carry.
bool ParseParameter(const std::string& argument, std::pair<std::string, std::string>& parameter,
                    std::string& error);

/// False with `error` set when two parameters share a name (letter case ignored).
bool CheckParameters(const RunRequest& request, std::string& error);
std::string BuildRunTestRequest(const RunRequest& request);
std::string BuildCancelTestRequest(const std::string& device, const std::string& test);

}  // namespace lanprobe::cli
