// One diagnosable thing the component reports: a unique name, texts for the
// operator, and the tests, interfaces and diagnoses that belong to it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/persistent.h"
#include "framework/check.h"
#include "framework/device_interface.h"
#include "framework/diagnosis.h"

namespace lanprobe {

class XmlObject;

class Device : public Persistent {
 public:
  Device();
  /// With `makeUnique`, trailing digits are replaced by the first free number
  /// (outside catalog building), so a new device never shadows a known one.
  explicit Device(std::string name, bool makeUnique = false);
  Device(const Device& other);
  Device& operator=(const Device& other);
  ~Device() override;

  const std::string& name() const { return name_; }
  // Texts are answered as copies: a re-identification may rewrite them while a run reads.
  std::string caption() const;
  std::string description() const;
  void setCaption(std::string caption);
  void setDescription(std::string description);
  void setClass(std::string deviceClass);

  /// Locks the device's texts, tests and description for the caller, so that other
  /// threads see several changes made under it (a new caption, then the description
  /// that completes it) all at once or not at all. Short: never held across a test run.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> lockForUpdate() const {
    return std::unique_lock(mutex_);
  }

  bool inUse() const { return inUse_.load(); }
  /// Marks the device in use for a run that needs it to itself; false when another
  /// run holds it already (the claim is one atomic step).
  bool claim() {
    bool expected = false;
    return inUse_.compare_exchange_strong(expected, true);
  }
  /// Ends a claim.
  void releaseClaim() { inUse_.store(false); }

  // --- virtual operations ---
  /// The class attribute, or "device" when none was given.
  virtual std::string deviceClass() const;
  /// Called before the device is described outside catalog building and before each run.
  virtual void refresh() {}
  /// Called after the device is described outside catalog building and after each run.
  virtual void endRefresh() {}
  virtual void deviceAction(XmlObject& request);
  /// Adds the subclass's properties and tests to the device element.
  virtual void describeDetails(XmlObject& element, bool catalog) = 0;

  // --- tests, interfaces, diagnoses ---
  /// The test of that name, or nullptr; valid while the device keeps it.
  Test* findTest(std::string_view name) const;
  /// The test of that name, or nullptr, kept alive for the caller even if it is
  /// replaced meanwhile: what a run or a cancel holds on to.
  std::shared_ptr<Test> shareTest(std::string_view name) const;
  /// Adds a test (replacing one of the same name, which is destroyed once no run
  /// holds it any more); nullptr is ignored.
  Test* addTest(std::unique_ptr<Test> test);
  /// addTest, then appends the test's catalog element to `parent`.
  Test* addTestAndDescribe(std::unique_ptr<Test> test, XmlObject& parent);
  /// For describing the device again: appends the new test's catalog element to `parent`,
  /// but keeps a test of the same name and class that the device holds already, so that
  /// a run inside it goes on undisturbed and a cancel still reaches it. Answers the test
  /// the device holds.
  Test* reattachTest(std::unique_ptr<Test> test, XmlObject& parent);
  void addInterface(Interface interface);
  void addDiagnosis(std::unique_ptr<Diagnosis> diagnosis);
  /// The tests at this moment, in order.
  std::vector<std::shared_ptr<Test>> tests() const;
  const std::vector<std::unique_ptr<Interface>>& interfaces() const { return interfaces_; }
  const std::vector<std::unique_ptr<Diagnosis>>& diagnoses() const { return diagnoses_; }

  /// The `device` element as text; sends the "Device Discovered" event.
  std::string describe(bool catalog);
  /// Runs the request's test to its end and answers the testResult text.
  std::string runTest(XmlObject& request);
  /// Raises the cancel flag of the request's test; answers that test.
  std::shared_ptr<Test> cancelTest(const XmlObject& request);
  /// Runs every diagnosis in order and answers the diagnosisResult text.
  std::string runDiagnosis(XmlObject& request);

  /// Forwards an event to the component when one exists.
  void sendEvent(const std::string& caption, const std::string& description) const;

  /// Name, in-use flag, caption, description, tests, interfaces, diagnoses.
  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;

 protected:
  void CopyFrom(const Device& other);

 private:
  /// Caption, or the name when the caption is empty.
  std::string captionOrName() const;

  // Guards the texts and the lists below; recursive, since describing calls back
  // into the device's own accessors.
  mutable std::recursive_mutex mutex_;
  std::string name_;
  std::atomic<bool> inUse_{false};
  std::string caption_ = "Device";
  std::string description_ = "Device";
  std::string class_;
  // Shared with the runs and cancels that hold a test, so that replacing a test never
  // destroys it under a run.
  std::vector<std::shared_ptr<Test>> tests_;
  std::vector<std::unique_ptr<Interface>> interfaces_;
  std::vector<std::unique_ptr<Diagnosis>> diagnoses_;
};

/// A device that only carries a name: the key for looking a name up among devices.
class SearchDevice : public Device {
 public:
  SearchDevice() = default;
  explicit SearchDevice(std::string name) : Device(std::move(name), false) {}
  void describeDetails(XmlObject&, bool) override {}
  void Serialize(ptstream&) override {}
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "SearchDevice"; }
  std::unique_ptr<Persistent> Clone() const override;
};

}  // namespace lanprobe
