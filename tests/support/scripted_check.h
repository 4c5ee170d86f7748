// A device and a test whose procedure each test case scripts.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/persistence_factory.h"
#include "common/xml_object.h"
#include "framework/check.h"
#include "framework/device.h"

namespace lanprobe::testing {

class PlainDevice : public Device {
 public:
  using Device::Device;
  void describeDetails(XmlObject&, bool) override {}
  const char* ClassName() const override { return "PlainDevice"; }
  std::unique_ptr<Persistent> Clone() const override {
    return std::make_unique<PlainDevice>(*this);
  }
};

// Saved components restore their devices through the factory.
inline const PersistentRegistrar<PlainDevice> kPlainDeviceRegistrar;

class ScriptedTest : public Test {
 public:
  /// One try: gets the test and the request, answers whether the try passed.
  using Procedure = std::function<bool(ScriptedTest&, XmlObject&)>;

  ScriptedTest(std::string name, Device* device, Procedure procedure, bool exclusive = true)
      : Test(std::move(name), device), procedure_(std::move(procedure)), exclusive_(exclusive) {}

  using Test::setBlankTitle;

  bool needsExclusiveDevice() const override { return exclusive_; }
  void setup(XmlObject&) override { ++setups; }
  void cleanup(XmlObject&) override { ++cleanups; }
  bool DoRun(XmlObject& request) override {
    ++tries;
    return procedure_(*this, request);
  }

  const char* ClassName() const override { return "ScriptedTest"; }
  std::unique_ptr<Persistent> Clone() const override {
    return std::make_unique<ScriptedTest>(name(), device(), procedure_, exclusive_);
  }
  Persistent* Assign(const Persistent&) override { return nullptr; }

  std::atomic<int> tries{0};
  std::atomic<int> setups{0};
  std::atomic<int> cleanups{0};

 private:
  Procedure procedure_;
  bool exclusive_;
};

}  // namespace lanprobe::testing
