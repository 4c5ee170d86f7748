// The table of network tests: each class's name, its test, its files, where the assignment puts
// it, and how to build it. The assignment and the persistence factory both read it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <typeinfo>

#include "framework/check.h"

namespace lanprobe {

class NetworkDevice;
class Persistent;

/// Where the assignment puts a class: with the tests that need the adapter's IP address, with
/// the adapter's own tests, or nowhere (a class only a saved catalog names).
enum class AssignmentGroup { kNone, kAddress, kAdapter };

struct NetworkTestClass {
  const char* className;
  /// The name of the test the class makes for an adapter.
  const char* testName;
  /// The stem of the class's files in checks/: `<stem>.h` and `<stem>.cpp`.
  const char* fileStem;
  AssignmentGroup group;
  const std::type_info* type;
  std::unique_ptr<Test> (*make)(NetworkDevice& device);
  /// An empty object, for the persistence factory.
  std::unique_ptr<Persistent> (*create)();
};

/// Every network test class, in the order the assignment adds them.
std::span<const NetworkTestClass> NetworkTestClasses();

/// The row of a class, by its type or its name; nullptr when it has none.
const NetworkTestClass* FindNetworkTestClass(const std::type_info& type);
const NetworkTestClass* FindNetworkTestClass(const std::string& className);

/// A new test of `className` for `device`; nullptr for a class that is not a network test.
std::unique_ptr<Test> MakeGenericNetworkTest(const std::string& className, NetworkDevice& device);

}  // namespace lanprobe
