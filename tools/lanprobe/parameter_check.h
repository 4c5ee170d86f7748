// Checks of a run's input against what the component lists, so that a typo fails at once
// rather than passing silently: parameter names and numeric ranges of a test, and the
// test names that --skip leaves out.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "check_entry.h"

namespace lanprobe::cli {

/// False with `error` set when a parameter is not one of the test's, or when a plain
/// decimal value ("-1" too, and one no int can hold) lies outside an int parameter's range.
/// Other values ("MAX/2", "1K", "0x10") are left to the component, which evaluates them.
bool CheckParametersAgainstTest(const TestEntry& test,
                                const std::vector<std::pair<std::string, std::string>>& parameters,
                                std::string& error);

/// A parameter given as a name and a value apart (as the console's JSON gives it), checked
/// as ParseParameter checks NAME=VALUE, with the same messages; a name holding '=' is no
/// parameter name. False with `error` set otherwise.
bool ParseNamedParameter(const std::string& name, const std::string& value,
                         std::pair<std::string, std::string>& parameter, std::string& error);

/// False with `error` set when a name in `skip` is none of `known`.
bool CheckSkippedTests(const std::vector<std::string>& skip, const std::vector<std::string>& known,
                       std::string& error);

/// The test's parameters for the operator: "Speed (int 10-10000, default 10)", "--retries".
std::vector<std::string> DescribeParameters(const TestEntry& test);

}  // namespace lanprobe::cli
