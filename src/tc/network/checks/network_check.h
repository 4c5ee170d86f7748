// The base of every network test: its test name, exclusive runs and the adapter.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "framework/check.h"
#include "tc/network/checks/check_class.h"
#include "tc/network/network_device.h"

namespace lanprobe {

/// The test name of a network test class, from the table of network tests; "" for a class
/// that is not in it.
const char* NetworkTestName(const std::type_info& type);

/// Supplies what every network test shares; `Derived` is the test class itself, and its
/// class name and test name come from its row in the table of network tests.
template <class Derived>
class NetworkTest : public TestClassOf<Derived, Test> {
 public:
  /// Every network test needs the adapter to itself.
  bool needsExclusiveDevice() const override { return true; }

 protected:
  /// An unnamed test without a device.
  NetworkTest() = default;
  /// The test of its table row, for `device` (which may be null).
  explicit NetworkTest(NetworkDevice* device)
      : NetworkTest(NetworkTestName(typeid(Derived)), device) {}
  /// A test named otherwise than its class's row: one class that serves several tests.
  NetworkTest(std::string name, NetworkDevice* device)
      : TestClassOf<Derived, Test>(std::move(name), device) {}

  /// The adapter under test; nullptr when the test has none (or, restored from a saved
  /// component, a device of another kind).
  NetworkDevice* adapter() const { return dynamic_cast<NetworkDevice*>(this->device()); }
};

}  // namespace lanprobe
