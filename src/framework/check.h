// One diagnostic procedure of one device: identity, catalog flags, parameters,
// run-time status, and the run protocol with retries, states and results.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/persistent.h"
#include "common/xml_object.h"
#include "framework/parameter.h"

namespace lanprobe {

class Device;
class Prompt;
class MdaError;

/// Catalog flags, in declaration order.
struct TestFlags {
  bool interactive = false;
  bool requiresMedia = false;
  bool requiresEquipment = false;
  bool requiresWindow = false;
  bool quick = false;
  bool complete = false;
  bool localOnly = false;
  bool singleThread = false;
  bool fieldtest = false;
  bool destructive = false;
  bool runMeNow = false;
  bool romTest = false;
};

class Test : public Persistent {
 public:
  Test();
  Test(std::string name, Device* device);
  /// Copies identity, flags and status; the copy owns a new prompt and an empty
  /// parameter list that its declareParameters fills again.
  Test(const Test& other);
  Test& operator=(const Test& other);
  ~Test() override;

  // --- identity ---
  const std::string& name() const { return name_; }
  Device* device() const { return device_; }
  void setDevice(Device* device) { device_ = device; }
  const std::string& caption() const { return caption_; }
  const std::string& description() const { return description_; }
  void setCaption(std::string caption) { caption_ = std::move(caption); }
  void setDescription(std::string description) { description_ = std::move(description); }
  TestFlags& flags() { return flags_; }
  const TestFlags& flags() const { return flags_; }
  int disableUITime() const { return disableUITime_; }
  const std::string& unavailable() const { return unavailable_; }

  // --- status (safe to read from any thread) ---
  std::string currentState() const;
  int loop() const { return loop_.load(); }
  int recordNum() const { return recordNum_.load(); }
  int percentComplete() const { return percentComplete_.load(); }
  /// Asks a running test to stop before its next try.
  void requestCancel() { cancelRequested_.store(true); }
  bool cancelRequested() const { return cancelRequested_.load(); }
  /// True while a run of this test is in progress on some thread.
  bool running() const { return running_.load(); }

  // --- status of the last run (for the running thread, or after the run) ---
  int currentTry() const { return currentTry_; }
  int retries() const { return retries_; }
  int cpu() const { return cpu_; }
  const std::string& operationCaption() const { return operationCaption_; }
  /// The error recorded for the run; empty until a failure is recorded.
  const XmlObject& error() const { return error_; }
  bool superLedTest() const { return superLedTest_; }
  bool blankTitle() const { return blankTitle_; }

  // --- virtual operations ---
  /// Whether a run needs the device to itself (every network test does).
  virtual bool needsExclusiveDevice() const { return false; }
  /// True when the test's device is in use by another run.
  virtual bool isBlocked() const;
  /// The `test` element of the catalog, as text.
  std::string catalogEntry();
  /// Adds the test's own parameters to parameters().
  virtual void declareParameters() {}
  /// Called once per run before the tries.
  virtual void setup(XmlObject& request);
  /// Called once per run after the tries (not after a run that an error ended).
  virtual void cleanup(XmlObject& request);
  /// One try of the procedure; true when it passed. Faults raise MdaError.
  virtual bool DoRun(XmlObject& request) = 0;

  /// Runs the test to its end on the calling thread; answers the testResult text.
  /// Raises only MdaError "Device not found" for a test without a device; every
  /// other failure becomes a "failed" result.
  std::string run(XmlObject& request);
  /// As run, but answers the testResult element itself.
  XmlObject runResult(XmlObject& request);

  // --- services for procedures ---
  std::ostringstream& output() { return output_; }
  /// percentComplete = done * 100 / total (100 for total 0), then a diagUpdate.
  void setProgress(uint32_t done, uint32_t total);
  /// Stores the step's text, then a diagUpdate.
  void setOperationCaption(std::string text);
  /// Makes `error` the run's error element, its text ending in "Ran on CPU n".
  void recordError(const MdaError& error);
  ParameterList& parameters() { return parameters_; }
  const ParameterList& parameters() const { return parameters_; }
  /// The status element named `elementName`: device (when there is one), test,
  /// percentComplete, currentState, loop, recordNum, OperationCaption.
  XmlObject statusElement(std::string_view elementName) const;

  /// Button prompt: the index of the button pressed (first button always shown).
  int promptButtons(const std::string& message, const std::string& button1,
                    const std::string& button2 = "", const std::string& button3 = "",
                    const std::string& button4 = "");
  /// Option prompt: the chosen index (decimal value of the answer, 0 when it is none).
  int promptOptions(const std::string& message, const std::vector<std::string>& options,
                    const std::string& type = "button", const std::string& width = "500",
                    const std::string& height = "200");
  /// Prompt: the answer text as the host gave it. Only interactive tests may ask.
  std::string prompt(const std::string& message, const std::vector<std::string>& options,
                     const std::string& type = "button", const std::string& width = "500",
                     const std::string& height = "200");

  void Serialize(ptstream& stream) override;

 protected:
  /// The `test` element of the catalog: identity, flags, the retries parameter and the
  /// declared parameters. A test with parameters of its own appends them to this element.
  virtual XmlObject catalogElement();

  void setBlankTitle(bool blank) { blankTitle_ = blank; }
  void setDisableUITime(int seconds) { disableUITime_ = seconds; }
  void setUnavailable(std::string reason) { unavailable_ = std::move(reason); }
  void setCurrentState(std::string state);
  /// Copies everything a copy keeps (see the copy constructor).
  void CopyFrom(const Test& other);

 private:
  /// Sends the diagUpdate status message when the component exists.
  void sendStatus() const;
  /// As sendStatus, but a message that cannot be delivered is only logged: used
  /// while a result is being built, which must still reach the caller.
  void sendStatusQuietly() const;
  /// Runs the tries; true when one passed.
  bool runTries(XmlObject& request);
  /// Records the processor of the try just ended and frees the process again.
  void noteCpu();
  int retryCount(const XmlObject& request) const;
  /// The testResult element; empties the output buffer.
  XmlObject resultElement();
  XmlObject blockedResult();
  /// The blocked answer for a run that finds this same test running on another
  /// thread: built from a snapshot, so the running test's state stays untouched.
  XmlObject busyResult() const;
  XmlObject passedResult();
  XmlObject canceledResult();
  XmlObject failedResult();
  void recordInternalError(const std::string& message);

  // Fields in declaration order; the run protocol is in check_run.cpp.
  std::string name_;
  Device* device_ = nullptr;
  // Read by cancelTest on another thread while a run goes on.
  std::atomic<int> loop_{0};
  std::atomic<int> recordNum_{0};
  std::atomic<bool> cancelRequested_{false};
  int retries_ = 0;
  int currentTry_ = 0;
  std::string caption_;
  std::string description_;
  std::string currentState_;
  std::atomic<int> percentComplete_{0};
  std::ostringstream output_;
  XmlObject error_;
  std::string operationCaption_;
  int cpu_ = 0;
  TestFlags flags_;
  int disableUITime_ = 0;
  std::string unavailable_;
  std::unique_ptr<Prompt> prompt_;
  ParameterList parameters_;
  bool superLedTest_ = false;
  bool blankTitle_ = false;
  // Read by a blocked run on another thread while a run goes on.
  std::atomic<uint64_t> startTick_{0};
  // Held by the one run in progress, so that a second run of the same test on
  // another thread never touches this test's fields.
  std::atomic<bool> running_{false};
  mutable std::mutex stateMutex_;  // guards currentState_
};

}  // namespace lanprobe
