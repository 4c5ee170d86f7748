// The base of every network test: its class name, copies, exclusive runs and the adapter.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "framework/check.h"
#include "tc/network/network_device.h"

namespace lanprobe {

/// The class name and test name of a network test class, from the table of network tests;
/// "" for a class that is not in it.
const char* NetworkTestClassName(const std::type_info& type);
const char* NetworkTestName(const std::type_info& type);

/// Supplies what every network test shares; `Derived` is the test class itself, and its
/// class name and test name come from its row in the table of network tests.
template <class Derived>
class NetworkTest : public Test {
 public:
  /// Every network test needs the adapter to itself.
  bool needsExclusiveDevice() const override { return true; }

  /// Copies from a test of exactly this class (not from one derived from it).
  Persistent* Assign(const Persistent& other) override {
    if (typeid(other) != typeid(Derived)) return nullptr;
    // Cannot fail after the type check; a static cast would let the optimizer follow
    // `other` into unrelated types and warn about them.
    const auto* source = dynamic_cast<const Derived*>(&other);
    if (source != this) static_cast<Derived&>(*this) = *source;
    return this;
  }
  const char* ClassName() const override { return NetworkTestClassName(typeid(Derived)); }
  std::unique_ptr<Persistent> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }

 protected:
  /// An unnamed test without a device.
  NetworkTest() = default;
  /// The test of its table row, for `device` (which may be null).
  explicit NetworkTest(NetworkDevice* device)
      : NetworkTest(NetworkTestName(typeid(Derived)), device) {}
  /// A test named otherwise than its class's row: one class that serves several tests.
  NetworkTest(std::string name, NetworkDevice* device) : Test(std::move(name), device) {}

  /// The adapter under test; nullptr when the test has none (or, restored from a saved
  /// component, a device of another kind).
  NetworkDevice* adapter() const { return dynamic_cast<NetworkDevice*>(device()); }
};

}  // namespace lanprobe
