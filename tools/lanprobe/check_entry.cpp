// The tests a device offers, read from its `test` elements.
#include "check_entry.h"

#include <algorithm>

namespace lanprobe::cli {

// Builds one TestEntry per `test` child of `device`, in the order FindChildren yields them. A test
// with no `parameter` children still gets an entry, with an empty parameter list.
std::vector<TestEntry> ReadTestEntries(const XmlObject& device) {
  std::vector<TestEntry> tests;
  for (const XmlObject* test : device.FindChildren("test")) {
    TestEntry entry;
    entry.name = test->GetAttribute("name");
    entry.caption = test->GetAttribute("caption");
    for (const XmlObject* parameter : test->FindChildren("parameter")) {
      ParameterEntry item;
      item.name = parameter->GetAttribute("name");
      item.caption = parameter->GetAttribute("caption");
      item.type = parameter->GetAttribute("type");
      item.defaultValue = parameter->GetAttribute("defaultValue");
      item.min = parameter->GetAttribute("min");
      item.max = parameter->GetAttribute("max");
      // A parameter without a name is dropped, so every kept ParameterEntry has a non-empty name.
      // Its other attributes are kept as GetAttribute returns them, unchecked.
      if (!item.name.empty()) entry.parameters.push_back(std::move(item));
    }
    // Tests are kept even when their name is empty; only parameters are filtered.
    tests.push_back(std::move(entry));
  }
  return tests;
}

// This is a linear, case-sensitive search, and with duplicate names the first one wins. The
// pointer points into `tests`, so it is valid only while that vector is neither changed nor
// destroyed.
const TestEntry* FindTest(const std::vector<TestEntry>& tests, const std::string& name) {
  const auto found =
      std::find_if(tests.begin(), tests.end(), [&](const TestEntry& t) { return t.name == name; });
  return found == tests.end() ? nullptr : &*found;
}

std::vector<std::string> TestNames(const std::vector<TestEntry>& tests) {
  std::vector<std::string> names;
  names.reserve(tests.size());
  for (const TestEntry& test : tests) names.push_back(test.name);
  return names;
}

// The separator goes before each name once `joined` is non-empty. Tests "a" and "b" give "a, b",
// and an empty vector gives "".
std::string JoinedTestNames(const std::vector<TestEntry>& tests) {
  std::string joined;
  for (const TestEntry& test : tests) {
    if (!joined.empty()) joined += ", ";
    joined += test.name;
  }
  return joined;
}

}  // namespace lanprobe::cli
