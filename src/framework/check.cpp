// Test: construction and copies, the catalog `test` element, and saving.
#include "framework/check.h"

#include "common/clock.h"
#include "common/object_stream.h"
#include "common/xml_writer.h"
#include "framework/device.h"
#include "framework/parameter_spec.h"
#include "framework/prompt.h"

namespace lanprobe {
namespace {

// Catalog flags are written as "1" or "0", never as "true" or "false".
const char* FlagText(bool flag) {
  return flag ? "1" : "0";
}

}  // namespace

// Delegates with an empty name and no device, so even a default test gets its own Prompt and a
// start tick.
Test::Test() : Test(std::string(), nullptr) {}

// startTick_ records the tick count at construction. Copies overwrite it with the source's tick.
Test::Test(std::string name, Device* device)
    : name_(std::move(name)),
      device_(device),
      prompt_(std::make_unique<Prompt>()),
      startTick_(TickCount()) {}

// Copies the Persistent base and gives the copy a fresh Prompt instead of sharing one. CopyFrom
// never touches prompt_, so each test keeps its own.
Test::Test(const Test& other) : Persistent(other), prompt_(std::make_unique<Prompt>()) {
  CopyFrom(other);
}

// The self-check matters: CopyFrom ends by clearing parameters_, which would empty this test's own
// list.
Test& Test::operator=(const Test& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

Test::~Test() = default;

// std::atomic cannot be copied, so each atomic is loaded from the other test and stored here. The
// state goes through the accessors, which take one test's mutex at a time, never both together.
void Test::CopyFrom(const Test& other) {
  name_ = other.name_;
  device_ = other.device_;
  loop_.store(other.loop_.load());
  recordNum_.store(other.recordNum_.load());
  cancelRequested_.store(other.cancelRequested_.load());
  retries_ = other.retries_;
  currentTry_ = other.currentTry_;
  caption_ = other.caption_;
  description_ = other.description_;
  setCurrentState(other.currentState());
  percentComplete_.store(other.percentComplete_.load());
  output_.str(other.output_.str());
  error_ = other.error_;
  operationCaption_ = other.operationCaption_;
  cpu_ = other.cpu_;
  flags_ = other.flags_;
  disableUITime_ = other.disableUITime_;
  unavailable_ = other.unavailable_;
  superLedTest_ = other.superLedTest_;
  blankTitle_ = other.blankTitle_;
  startTick_.store(other.startTick_.load());
  // The other list points at the other test's members; this test's
  // declareParameters fills its own list again.
  parameters_.clear();
}

// Returns a copy taken under stateMutex_, so a reader never sees a string another thread is
// writing.
std::string Test::currentState() const {
  std::lock_guard lock(stateMutex_);
  return currentState_;
}

void Test::setCurrentState(std::string state) {
  std::lock_guard lock(stateMutex_);
  currentState_ = std::move(state);
}

// A test without a device is never blocked. Otherwise it is blocked exactly while its device
// reports inUse.
bool Test::isBlocked() const {
  return device_ != nullptr && device_->inUse();
}

// The default does nothing; a test that needs preparation overrides it.
void Test::setup(XmlObject& /*request*/) {}

void Test::cleanup(XmlObject& /*request*/) {}

// The text form of catalogElement.
std::string Test::catalogEntry() {
  return ToString(catalogElement());
}

XmlObject Test::catalogElement() {
  XmlObject element;
  element.name = "test";
  element.SetAttribute("name", name_);
  element.SetAttribute("caption", caption_);
  element.SetAttribute("description", description_);
  // The host reads the flags in this order, which is not their declaration order.
  element.SetAttribute("interactive", FlagText(flags_.interactive));
  element.SetAttribute("requiresMedia", FlagText(flags_.requiresMedia));
  element.SetAttribute("requiresEquipment", FlagText(flags_.requiresEquipment));
  element.SetAttribute("quick", FlagText(flags_.quick));
  element.SetAttribute("complete", FlagText(flags_.complete));
  element.SetAttribute("requiresWindow", FlagText(flags_.requiresWindow));
  element.SetAttribute("localOnly", FlagText(flags_.localOnly));
  element.SetAttribute("singleThread", FlagText(flags_.singleThread));
  element.SetAttribute("destructive", FlagText(flags_.destructive));
  element.SetAttribute("romTest", FlagText(flags_.romTest));
  element.SetAttribute("fieldtest", FlagText(flags_.fieldtest));
  // runMeNow, disableUITime and unavailable are written only when set. A missing attribute
  // therefore means off, zero (or negative), or empty.
  if (flags_.runMeNow) element.SetAttribute("runMeNow", "1");
  if (disableUITime_ > 0) element.SetAttribute("disableUITime", std::to_string(disableUITime_));
  if (!unavailable_.empty()) element.SetAttribute("unavailable", unavailable_);
  // ROM tests get no retries element.
  if (!flags_.romTest) {
    // The built-in retries setting is read by the run itself, not by a parameter object.
    element.AddChild(kRetriesParameter.Element());
  }
  // The declared parameters follow the retries element.
  parameters_.catalog(element);
  return element;
}

// Each atomic or locked value is copied into a local, transferred, then stored back, so whatever
// the stream leaves in the local becomes the member. The flag order here differs from the catalog
// order and must stay fixed, or data already written is read into the wrong flags. error_,
// output_, the parameters, startTick_, superLedTest_ and blankTitle_ are not transferred.
void Test::Serialize(ptstream& stream) {
  stream.Transfer(name_);
  stream.TransferLink(device_);
  int32_t loop = loop_.load();
  stream.Transfer(loop);
  loop_.store(loop);
  int32_t recordNum = recordNum_.load();
  stream.Transfer(recordNum);
  recordNum_.store(recordNum);
  bool cancel = cancelRequested_.load();
  stream.Transfer(cancel);
  cancelRequested_.store(cancel);
  stream.Transfer(retries_);
  stream.Transfer(currentTry_);
  stream.Transfer(caption_);
  stream.Transfer(description_);
  std::string state = currentState();
  stream.Transfer(state);
  setCurrentState(std::move(state));
  int32_t percent = percentComplete_.load();
  stream.Transfer(percent);
  percentComplete_.store(percent);
  stream.Transfer(operationCaption_);
  stream.Transfer(cpu_);
  for (bool* flag : {&flags_.interactive, &flags_.requiresMedia, &flags_.requiresEquipment,
                     &flags_.requiresWindow, &flags_.quick, &flags_.complete, &flags_.localOnly,
                     &flags_.singleThread, &flags_.fieldtest, &flags_.destructive, &flags_.runMeNow,
                     &flags_.romTest}) {
    stream.Transfer(*flag);
  }
  stream.Transfer(disableUITime_);
  stream.Transfer(unavailable_);
}

}  // namespace lanprobe
