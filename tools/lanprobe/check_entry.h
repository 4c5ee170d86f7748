// The tests a device offers as its `test` elements describe them: name, caption and
// the parameters a run may set.
#pragma once

#include <string>
#include <vector>

#include "common/xml_object.h"

namespace lanprobe::cli {

/// The name of the parameter that every test but a ROM test carries for its retries.
inline constexpr const char* kRetriesParameter = "retries";

struct ParameterEntry {
  std::string name;
  std::string caption;
  std::string type;  ///< "int" or "string"
  std::string defaultValue;
  std::string min;  ///< empty unless the parameter is numeric
  std::string max;
};

struct TestEntry {
  std::string name;
  std::string caption;
  std::vector<ParameterEntry> parameters;  ///< with the retries parameter, as listed
};

/// The `test` children of a `device` element, in reply order.
std::vector<TestEntry> ReadTestEntries(const XmlObject& device);
/// The entry named `name` exactly; nullptr when there is none.
const TestEntry* FindTest(const std::vector<TestEntry>& tests, const std::string& name);
/// The names of the tests, in order.
std::vector<std::string> TestNames(const std::vector<TestEntry>& tests);
/// The names of the tests joined with ", ", for tables and messages.
std::string JoinedTestNames(const std::vector<TestEntry>& tests);

}  // namespace lanprobe::cli
