// The run of a test: claims, retries, states with their diagUpdate messages,
// the testResult document, and the conversion of every failure into "failed".
#include "framework/check.h"

#include <exception>
#include <string>

#include "common/affinity.h"
#include "common/clock.h"
#include "common/debug_log.h"
#include "common/error_catalog.h"
#include "common/mda_error.h"
#include "common/text_format.h"
#include "common/text_helpers.h"
#include "common/translation.h"
#include "common/xml_writer.h"
#include "framework/device.h"
#include "framework/host_link.h"
#include "framework/parameter_spec.h"

namespace lanprobe {
namespace {

// Holds an atomic flag claimed with one compare-and-exchange; releases it on
// every way out of the scope.
class FlagClaim {
 public:
  // The exchange succeeds only when the flag was false, so exactly one concurrent claimer gets
  // held() true; a claimer that lost leaves the flag as it found it.
  explicit FlagClaim(std::atomic<bool>& flag) : flag_(flag) {
    bool expected = false;
    held_ = flag_.compare_exchange_strong(expected, true);
  }
  ~FlagClaim() {
    // Only the holder clears the flag, so a refused run never releases the claim of the run in
    // progress.
    if (held_) flag_.store(false);
  }
  FlagClaim(const FlagClaim&) = delete;
  FlagClaim& operator=(const FlagClaim&) = delete;
  bool held() const { return held_; }

 private:
  std::atomic<bool>& flag_;
  bool held_ = false;
};

// The device's in-use claim for a run that needs the device to itself.
class DeviceClaim {
 public:
  DeviceClaim() = default;
  ~DeviceClaim() {
    if (device_ != nullptr) device_->releaseClaim();
  }
  DeviceClaim(const DeviceClaim&) = delete;
  DeviceClaim& operator=(const DeviceClaim&) = delete;
  // On a refused claim device_ stays null, so the destructor releases nothing; releaseClaim runs
  // only for a claim this object actually took.
  bool take(Device& device) {
    if (!device.claim()) return false;
    device_ = &device;
    return true;
  }

 private:
  Device* device_ = nullptr;
};

// Builds both diagUpdate and testResult elements from plain values, so busyResult can use it
// without reading the non-atomic fields of a running test. The device attribute is left out when
// there is no device.
XmlObject StatusElement(std::string_view elementName, const Device* device,
                        const std::string& testName, int percent, const std::string& state,
                        int loop, int recordNum, const std::string& operationCaption) {
  XmlObject status;
  status.name = std::string(elementName);
  if (device != nullptr) status.SetAttribute("device", device->name());
  status.SetAttribute("test", testName);
  status.SetAttribute("percentComplete", std::to_string(percent));
  status.SetAttribute("currentState", state);
  status.SetAttribute("loop", std::to_string(loop));
  status.SetAttribute("recordNum", std::to_string(recordNum));
  status.SetAttribute("OperationCaption", operationCaption);
  return status;
}

// Only MdaError is caught and logged; any other exception from sendMessage still propagates. With
// no host link nothing is sent.
void SendQuietly(const XmlObject& message) {
  HostLink* host = CurrentHostLink();
  if (host == nullptr) return;
  try {
    host->sendMessage(ToString(message));
  } catch (const MdaError& error) {
    DebugPrint("Test status not delivered: %s\n", error.Caption().c_str());
  }
}

// The difference is clamped to 0 if the tick count is behind sinceTick, then divided by 1000
// before formatting, e.g. 2500 ticks gives 2.5.
std::string ElapsedText(uint64_t sinceTick) {
  const uint64_t now = TickCount();
  const uint64_t elapsed = now > sinceTick ? now - sinceTick : 0;
  return FormatElapsed(static_cast<double>(elapsed) / 1000.0);
}

XmlObject EmptyOutput() {
  XmlObject output;
  output.name = "output";
  return output;
}

}  // namespace

XmlObject Test::statusElement(std::string_view elementName) const {
  return StatusElement(elementName, device_, name_, percentComplete_.load(), currentState(),
                       loop_.load(), recordNum_.load(), operationCaption_);
}

// Unlike sendStatusQuietly, a send failure propagates; during runResult it is inside the try and
// turns the run into a failed result.
void Test::sendStatus() const {
  if (HostLink* host = CurrentHostLink()) host->sendMessage(ToString(statusElement("diagUpdate")));
}

void Test::sendStatusQuietly() const {
  SendQuietly(statusElement("diagUpdate"));
}

void Test::setProgress(uint32_t done, uint32_t total) {
  // Unsigned 32-bit arithmetic, as the host's progress counters are.
  percentComplete_.store(total == 0 ? 100 : static_cast<int>(done * 100u / total));
  sendStatus();
}

void Test::setOperationCaption(std::string text) {
  operationCaption_ = std::move(text);
  sendStatus();
}

void Test::recordError(const MdaError& error) {
  XmlObject element;
  error.ToXml(element);
  std::string text;
  // Example: device description "Port 1", error text "Link down", cpu_ 2 gives "Port 1, Link down,
  // Ran on CPU 2". Empty parts and their comma are skipped.
  if (device_ != nullptr && !device_->description().empty()) text = device_->description() + ", ";
  if (!element.value.empty()) text += element.value + ", ";
  // cpu_ is the processor noted after the last try; it is reset to 0 only after setup, so an error
  // raised by setup reports the value from the previous run.
  text += Translate("Ran on CPU ") + std::to_string(cpu_);
  element.value = std::move(text);
  error_ = std::move(element);
}

void Test::recordInternalError(const std::string& message) {
  std::string description = device_ != nullptr ? device_->name() + ", " : std::string();
  description += name_ + ", " + message;
  MdaError internal("Lumora Diagnostics internal error", description, "");
  ApplyCatalog(internal, kFrontEndName, kFrontEndName);
  recordError(internal);
}

std::string Test::run(XmlObject& request) {
  return ToString(runResult(request));
}

XmlObject Test::runResult(XmlObject& request) {
  FlagClaim self(running_);
  if (!self.held()) {
    // A run that finds the test already running still needs a device; otherwise it gets the busy
    // answer without touching this test.
    if (device_ == nullptr) throw MdaError("Device not found", "", "");
    return busyResult();
  }

  operationCaption_.clear();
  // A missing attribute reads as "0"; any other value, not just "1", turns the flag on.
  superLedTest_ = request.GetAttribute("superLedTest", "0") != "0";
  error_.Clear();
  if (device_ == nullptr) throw MdaError("Device not found", "", "");

  // Until the tries are set up, the start tick stays the one the test holds (from its
  // last run or its construction): a blocked run and a run refused for its retries
  // report the time since then.
  DeviceClaim claim;
  // A blocked answer leaves loop, recordNum, retries and the cancel flag as the last run set them.
  if (isBlocked()) return blockedResult();
  if (needsExclusiveDevice() && !claim.take(*device_)) return blockedResult();

  // Everything from here on, including status sends and the result builders, runs inside the try,
  // so any exception becomes a failed result with an error element.
  try {
    loop_.store(leadingdecimal(request.GetAttribute("loop"), 0));
    recordNum_.store(leadingdecimal(request.GetAttribute("recordNum"), 0));
    cancelRequested_.store(false);
    setCurrentState("running");
    setProgress(0, 100);
    retries_ = retryCount(request);

    // Set before setup, so testTime covers setup, all tries and cleanup.
    startTick_.store(TickCount());
    setup(request);
    cpu_ = 0;
    DebugPrint("%s\n", ToString(request).c_str());
    declareParameters();
    parameters_.apply(request);

    // cleanup runs only when runTries returns; a throw skips it.
    const bool passed = runTries(request);
    cleanup(request);
    // Cancel wins over pass: a run canceled after its passing try still answers canceled.
    if (cancelRequested()) return canceledResult();
    if (passed) return passedResult();
    return failedResult();
  } catch (const FrontendError& error) {
    MdaError resolved(error);
    ApplyCatalog(resolved, kFrontEndName, kFrontEndName);
    recordError(resolved);
  } catch (const MdaError& error) {
    MdaError resolved(error);
    // Errors raised by the procedure are resolved against the device class and the test name,
    // while FrontendError uses the front-end entries.
    ApplyCatalog(resolved, device_->deviceClass(), name_);
    recordError(resolved);
  } catch (const std::exception& error) {
    recordInternalError(error.what());
  } catch (const char* text) {
    recordInternalError(text != nullptr ? text : "");
  } catch (const std::string& text) {
    recordInternalError(text);
  } catch (...) {
    recordInternalError("");
  }
  return failedResult();
}

int Test::retryCount(const XmlObject& request) const {
  const std::string text = kRetriesParameter.Read(request);
  int count = leadingdecimal(text, kRetriesParameter.DefaultNumber());
  if (flags_.romTest) count = 0;
  // Accepted range is 0 to 5; a romTest is forced to 0 first, so it never fails this check.
  if (count > 5 || count < 0) {
    throw FrontendError(Translate("Parameter outside acceptable range"), "");
  }
  return count;
}

bool Test::runTries(XmlObject& request) {
  bool passed = false;
  // retries_ + 1 tries at most; with retries_ 2 the tries are 1, 2, 3, and the loop stops after
  // the first that passes.
  for (int attempt = 0; attempt <= retries_ && !passed; ++attempt) {
    currentTry_ = attempt + 1;
    request.SetAttribute("currentTry", std::to_string(currentTry_));
    // The output buffer is emptied before each try, so the result carries only the last try's
    // output.
    output_.str("");
    output_.clear();
    // Checked after currentTry is set and the buffer cleared, so a canceled run reports the try it
    // stopped before.
    if (cancelRequested()) break;
    try {
      passed = DoRun(request);
    } catch (const MdaError& error) {
      noteCpu();
      if (attempt < retries_) continue;  // a later try may still pass
      // Rethrown as MdaError, so runResult resolves it with the device class and test name.
      throw MdaError(error);             // ends the run as a plain MdaError
    } catch (...) {
      // A procedure that pinned the process must not leave it pinned.
      noteCpu();
      throw;
    }
    noteCpu();
  }
  return passed;
}

void Test::noteCpu() {
  // Records the processor before resetting affinity to the whole available mask.
  cpu_ = dvmGetCurrentCPU();
  DebugPrint("current test running on CPU %d\n", cpu_);
  dvmSetTaskAffinity(dvmGetCpuAvailMask());
}

XmlObject Test::resultElement() {
  XmlObject result = statusElement("testResult");
  XmlObject output = EmptyOutput();
  output.value = output_.str();
  result.AddChild(std::move(output));
  output_.str("");
  output_.clear();
  // Uses startTick_ as set by this run, or the previous one for a blocked run.
  result.SetAttribute("testTime", ElapsedText(startTick_.load()));
  // NameIs answers 0 for a match, as a comparison does: this reads "the error is set".
  if (error_.NameIs("error") == 0) result.AddChild(error_);
  return result;
}

XmlObject Test::blockedResult() {
  setCurrentState("blocked");
  // Stored directly, not through setProgress, so no extra diagUpdate is sent before the quiet one.
  percentComplete_.store(0);
  sendStatusQuietly();
  output_.str("");
  output_.clear();
  // No error is recorded for a blocked run, so the result has no error child.
  return resultElement();
}

XmlObject Test::busyResult() const {
  // Only atomics and the name and device pointer are read, so the running test's fields are not
  // touched.
  const int loop = loop_.load();
  const int recordNum = recordNum_.load();
  SendQuietly(StatusElement("diagUpdate", device_, name_, 0, "blocked", loop, recordNum, ""));
  XmlObject result = StatusElement("testResult", device_, name_, 0, "blocked", loop, recordNum, "");
  result.AddChild(EmptyOutput());
  result.SetAttribute("testTime", ElapsedText(startTick_.load()));
  return result;
}

XmlObject Test::passedResult() {
  setCurrentState("passed");
  // Sends a diagUpdate that may throw; it is called inside runResult's try, so a send failure
  // turns the result into failed.
  setProgress(100, 100);
  return resultElement();
}

XmlObject Test::canceledResult() {
  // percentComplete keeps whatever the procedure last set.
  setCurrentState("canceled");
  return resultElement();
}

XmlObject Test::failedResult() {
  setCurrentState("failed");
  percentComplete_.store(100);
  // The failure itself may be an undeliverable message; the result must still go out.
  sendStatusQuietly();
  XmlObject result = resultElement();
  // Guarantees every failed result carries an error element, even when nothing was recorded.
  if (result.FindChildren("error").empty()) {
    XmlObject missing;
    MdaError("Missing Error Description", "", "").ToXml(missing);
    result.AddChild(std::move(missing));
  }
  return result;
}

}  // namespace lanprobe
