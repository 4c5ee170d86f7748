// The vendor-library tests: one diagnostic of the adapter's management library each, with the
// operator's part that some of them need around the library call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/parameter.h"
#include "tc/network/checks/network_check.h"

namespace lanprobe {

class NetMAPI;

/// Runs diagnostic `testNumber` of the management library on a Broadcom adapter.
class MAPIBaseTest : public NetworkTest<MAPIBaseTest> {
 public:
  /// For the persistence factory: diagnostic 0.
  MAPIBaseTest();
  MAPIBaseTest(std::string name, NetworkDevice* device, uint16_t testNumber, std::string caption,
               std::string description);
  MAPIBaseTest(const MAPIBaseTest& other) = default;
  MAPIBaseTest& operator=(const MAPIBaseTest& other) = default;
  ~MAPIBaseTest() override;

  uint16_t testNumber() const { return testNumber_; }
  uint16_t reserved() const { return reserved_; }

  void Serialize(ptstream& stream) override;

  /// One run: the library's diagnostic between PreRun and PostRun. Raises MdaError "This
  /// test is not supported for this device" for adapters of other makers, and "Loopback
  /// test failed" for any failure of the three steps.
  bool DoRun(XmlObject& request) override;

  /// Hooks around the library call; `value` is the blink count going in and the detected
  /// speed (Mbit/s) coming out. Both do nothing here.
  virtual void PreRun(uint16_t* value);
  virtual void PostRun(uint16_t* value);

 private:
  /// The run on a Broadcom adapter; false when the operator canceled the run midway.
  bool RunWithLibrary(NetMAPI& library);

  uint16_t testNumber_ = 0;
  // Kept and saved with the test, never set by the component.
  uint16_t reserved_ = 0;
};

/// The class name, copies and assignment of one class derived from MAPIBaseTest.
template <class Derived>
class MAPITestClass : public TestClassOf<Derived, MAPIBaseTest> {
 public:
  using TestClassOf<Derived, MAPIBaseTest>::TestClassOf;
};

/// The LED test: the library blinks the adapter's LEDs 1 to 3 times and the operator says
/// how many blinks were seen.
class MAPILedTest : public MAPITestClass<MAPILedTest> {
 public:
  MAPILedTest();
  MAPILedTest(std::string name, NetworkDevice* device, uint16_t testNumber, std::string caption,
              std::string description);

  void declareParameters() override;
  /// Asks the operator to watch, draws the blink count and waits `delay` seconds.
  void PreRun(uint16_t* value) override;
  /// Asks how many blinks were seen; a wrong count fails.
  void PostRun(uint16_t* value) override;

  const NumericParameter<int>& delay() const { return delay_; }

 private:
  NumericParameter<int> delay_;
};

/// The speed test: the speed the library detects against the expected `Speed`.
class MAPISpeedTest : public MAPITestClass<MAPISpeedTest> {
 public:
  MAPISpeedTest();
  MAPISpeedTest(std::string name, NetworkDevice* device, uint16_t testNumber, std::string caption,
                std::string description);

  void declareParameters() override;
  void PostRun(uint16_t* value) override;

  const NumericParameter<int>& speed() const { return speed_; }

 private:
  NumericParameter<int> speed_;
};

/// The external loopback test: from the second try on, reminds the operator of the plug.
class MAPIExtLoopbackTest : public MAPITestClass<MAPIExtLoopbackTest> {
 public:
  using MAPITestClass::MAPITestClass;

  void PreRun(uint16_t* value) override;
};

}  // namespace lanprobe
