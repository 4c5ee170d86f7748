// Device: unique naming, description for the catalog and identification replies,
// test and diagnosis runs, and the saved form.
#include "framework/device.h"

#include <cctype>
#include <typeinfo>

#include "common/clock.h"
#include "common/debug_log.h"
#include "common/error_catalog.h"
#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/persistence_factory.h"
#include "common/text_format.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "common/xml_writer.h"
#include "framework/host_link.h"

namespace lanprobe {
namespace {

// Namespace-scope registrar for SearchDevice, built during static initialization.
const PersistentRegistrar<SearchDevice> searchDeviceRegistrar;

// The name without its trailing decimal digits; a name of digits only, or one
// that ends in another character, stays as it is.
std::string StripTrailingDigits(const std::string& name) {
  // Examples: "eth12" gives "eth", "12" stays "12", "eth" stays "eth".
  size_t lastOther = name.find_last_not_of("0123456789");
  if (lastOther == std::string::npos || lastOther + 1 == name.size()) return name;
  return name.substr(0, lastOther + 1);
}

// Each part's Clone yields a Persistent that is cast back to T and wrapped in Holder; the cast
// relies on every clone having dynamic type T.
template <class T, class Holder>
std::vector<Holder> CloneAll(const std::vector<Holder>& parts) {
  std::vector<Holder> copies;
  copies.reserve(parts.size());
  for (const auto& part : parts) {
    std::unique_ptr<Persistent> copy = part->Clone();
    copies.emplace_back(static_cast<T*>(copy.release()));
  }
  return copies;
}

}  // namespace

Device::Device() = default;

Device::Device(std::string name, bool makeUnique) : name_(std::move(name)) {
  if (!makeUnique) return;
  // Without a host link, or while a catalog is being built, the name only loses its trailing
  // digits: "eth3" becomes "eth".
  std::string unique = StripTrailingDigits(name_);
  const HostLink* host = CurrentHostLink();
  if (host != nullptr && !host->catalogInProgress()) {
    const std::string stem = unique;
    // The device set is finite, so a free number is found within size + 1 tries.
    for (uint64_t suffix = 0;; ++suffix) {
      // Numbering starts at 0: with eth0 and eth1 taken, "eth3" becomes "eth2".
      unique = stem + std::to_string(suffix);
      if (!host->hasDevice(unique)) break;
    }
  }
  if (unique != name_) {
    DebugPrint("Device name changed from %s to %s\n", name_.c_str(), unique.c_str());
    name_ = std::move(unique);
  }
}

Device::Device(const Device& other) : Persistent(other) {
  CopyFrom(other);
}
Device::~Device() = default;

Device& Device::operator=(const Device& other) {
  // Self-assignment is skipped because CopyFrom would otherwise lock the same mutex twice.
  if (this != &other) CopyFrom(other);
  return *this;
}

void Device::CopyFrom(const Device& other) {
  // scoped_lock takes both mutexes with deadlock avoidance, whichever order two copies run in.
  std::scoped_lock lock(mutex_, other.mutex_);
  name_ = other.name_;
  inUse_.store(other.inUse_.load());
  caption_ = other.caption_;
  description_ = other.description_;
  class_ = other.class_;
  tests_ = CloneAll<Test>(other.tests_);
  // Cloned tests and diagnoses are pointed at this device; interfaces have no back link.
  for (auto& test : tests_) test->setDevice(this);
  interfaces_ = CloneAll<Interface>(other.interfaces_);
  diagnoses_ = CloneAll<Diagnosis>(other.diagnoses_);
  for (auto& diagnosis : diagnoses_) diagnosis->setDevice(this);
}

std::string Device::caption() const {
  std::lock_guard lock(mutex_);
  return caption_;
}

std::string Device::description() const {
  std::lock_guard lock(mutex_);
  return description_;
}

void Device::setCaption(std::string caption) {
  std::lock_guard lock(mutex_);
  caption_ = std::move(caption);
}

void Device::setDescription(std::string description) {
  std::lock_guard lock(mutex_);
  description_ = std::move(description);
}

void Device::setClass(std::string deviceClass) {
  std::lock_guard lock(mutex_);
  class_ = std::move(deviceClass);
}

std::string Device::captionOrName() const {
  std::lock_guard lock(mutex_);
  return caption_.empty() ? name_ : caption_;
}

std::string Device::deviceClass() const {
  std::lock_guard lock(mutex_);
  return class_.empty() ? "device" : class_;
}

void Device::deviceAction(XmlObject& /*request*/) {}

// The pointer stays valid only while tests_ or another shared owner holds the test.
Test* Device::findTest(std::string_view name) const {
  return shareTest(name).get();
}

// Linear search; addTest keeps names unique, so the first match is the only one.
std::shared_ptr<Test> Device::shareTest(std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (const auto& test : tests_) {
    if (test->name() == name) return test;
  }
  return nullptr;
}

Test* Device::addTest(std::unique_ptr<Test> test) {
  if (!test) return nullptr;
  std::lock_guard lock(mutex_);
  // Any earlier test of the same name is dropped, keeping names unique; holders of its shared
  // pointer, such as a running runTest, keep it alive.
  std::erase_if(tests_, [&](const std::shared_ptr<Test>& existing) {
    return existing.get() != test.get() && existing->name() == test->name();
  });
  // Parameters are declared once here, before the test can be described.
  test->declareParameters();
  tests_.push_back(std::move(test));
  return tests_.back().get();
}

Test* Device::addTestAndDescribe(std::unique_ptr<Test> test, XmlObject& parent) {
  std::lock_guard lock(mutex_);
  Test* added = addTest(std::move(test));
  if (added != nullptr) parent.AddChild(XmlObject(added->catalogEntry()));
  return added;
}

Test* Device::reattachTest(std::unique_ptr<Test> test, XmlObject& parent) {
  if (!test) return nullptr;
  std::lock_guard lock(mutex_);
  const std::shared_ptr<Test> existing = shareTest(test->name());
  if (existing == nullptr) return addTestAndDescribe(std::move(test), parent);
  const Test& kept = *existing;
  const Test& found = *test;
  // A test of the same name but another type replaces the kept one.
  if (typeid(kept) != typeid(found)) return addTestAndDescribe(std::move(test), parent);
  // The new test is the same procedure: it only describes what the kept one offers, and
  // nothing of the kept one is read, since a run may be changing it right now.
  test->declareParameters();
  parent.AddChild(XmlObject(test->catalogEntry()));
  // The new test is destroyed on return; the caller gets the kept one.
  return existing.get();
}

// A copy of the shared pointers, so callers keep the tests alive even if the list later changes.
std::vector<std::shared_ptr<Test>> Device::tests() const {
  std::lock_guard lock(mutex_);
  return tests_;
}

void Device::addInterface(Interface interface) {
  std::lock_guard lock(mutex_);
  interfaces_.push_back(std::make_unique<Interface>(std::move(interface)));
}

void Device::addDiagnosis(std::unique_ptr<Diagnosis> diagnosis) {
  if (!diagnosis) return;
  std::lock_guard lock(mutex_);
  diagnosis->setDevice(this);
  diagnoses_.push_back(std::move(diagnosis));
}

std::string Device::describe(bool catalog) {
  // One description at a time, and none while a run refreshes the device.
  std::lock_guard lock(mutex_);
  XmlObject element;
  element.name = "device";
  element.SetAttribute("name", name_);
  element.SetAttribute("class", deviceClass());
  element.SetAttribute("caption", caption_);
  element.SetAttribute("description", description_);
  // Only a non-catalog description refreshes the device first and calls endRefresh after; both
  // happen under the lock.
  if (!catalog) refresh();
  describeDetails(element, catalog);
  for (const auto& interface : interfaces_) {
    XmlObject& child = element.AddChild(XmlObject());
    child.name = "interface";
    child.SetAttribute("name", interface->name());
    child.SetAttribute("caption", interface->caption());
    child.SetAttribute("description", interface->description());
    child.SetAttribute("role", interface->roleText());
  }
  element.SetAttribute("diagnosable", diagnoses_.empty() ? "0" : "1");

  // Example: caption "Printer A" and description "Printer" stays "Printer A", since the caption
  // already contains it; otherwise it becomes "caption - description".
  std::string discovered = captionOrName();
  if (!description_.empty() && discovered.find(description_) == std::string::npos) {
    discovered += " - " + description_;
  }
  // The event is sent in both modes, catalog included.
  sendEvent(Translate("Device Discovered"), discovered);
  if (!catalog) endRefresh();
  return ToString(element);
}

std::string Device::runTest(XmlObject& request) {
  const std::string testName = request.GetAttribute("test");
  // Held for the whole run: describing the device again meanwhile never destroys it.
  const std::shared_ptr<Test> test = shareTest(testName);
  if (test == nullptr) {
    FrontendError error("Test not found", testName);
    ApplyCatalog(error, kFrontEndName, kFrontEndName);
    // The error carries the requested name and goes through the front-end catalog entries.
    throw error;
  }
  const std::string& testCaption = test->caption().empty() ? test->name() : test->caption();
  const std::string identity = captionOrName() + " - " + testCaption;
  sendEvent(Translate("Test Started"), identity);

  {
    // The lock is held only around refresh and endRefresh, not across the run, so cancelTest and
    // describe are not held up by a long run.
    std::lock_guard lock(mutex_);
    refresh();
  }
  const XmlObject result = test->runResult(request);
  {
    std::lock_guard lock(mutex_);
    endRefresh();
  }

  const std::string state = result.GetAttribute("currentState");
  // The event caption is the translated "Test" followed by the translated final state, e.g. "Test
  // passed".
  sendEvent(Translate("Test") + " " + Translate(state), identity + ";" + result.value);
  return ToString(result);
}

std::shared_ptr<Test> Device::cancelTest(const XmlObject& request) {
  const std::string testName = request.GetAttribute("test");
  std::shared_ptr<Test> test = shareTest(testName);
  if (test == nullptr) throw MdaError("Test not found", testName, "");
  // Only sets the flag; the run sees it before its next try, calls cleanup and answers canceled.
  test->requestCancel();
  return test;
}

std::string Device::runDiagnosis(XmlObject& request) {
  XmlObject reply;
  reply.name = "diagnosisResult";
  reply.SetAttribute("device", name_);
  std::string caption = Translate("Device Diagnosis for %s");
  if (size_t at = caption.find("%s"); at != std::string::npos) {
    caption.replace(at, 2, captionOrName());
  }
  reply.SetAttribute("caption", caption);

  const uint64_t start = TickCount();
  bool allPassed = true;
  bool unavailable = false;
  const size_t count = diagnoses_.size();
  // With no diagnoses the loop is skipped, nothing divides by count, and the reply reads "passed".
  for (size_t i = 0; i < count; ++i) {
    Diagnosis& diagnosis = *diagnoses_[i];
    const std::string identity =
        captionOrName() + " - " +
        (diagnosis.caption().empty() ? diagnosis.name() : diagnosis.caption());
    sendEvent(Translate("Diagnosis Started"), identity);
    XmlObject result = diagnosis.run(request);
    const std::string state = result.GetAttribute("currentState");
    if (state != "passed") allPassed = false;
    if (state == "unavailable") unavailable = true;
    for (const XmlObject& child : result.Children()) reply.AddChild(child);
    sendEvent(Translate("Diagnosis Finished"), identity);
    if (HostLink* host = CurrentHostLink()) {
      XmlObject update;
      update.name = "diagUpdate";
      update.SetAttribute("device", name_);
      // Example with 4 diagnoses: 25, 50, 75, then 100.
      update.SetAttribute("percentComplete", std::to_string((i + 1) * 100 / count));
      host->sendMessage(ToString(update));
    }
  }
  // Any unavailable diagnosis outranks failed; passed needs every diagnosis to pass.
  reply.SetAttribute("currentState", unavailable ? "unavailable" : allPassed ? "passed" : "failed");
  reply.SetAttribute("testTime", FormatElapsed(static_cast<double>(TickCount() - start) / 1000));
  return ToString(reply);
}

void Device::sendEvent(const std::string& caption, const std::string& description) const {
  if (HostLink* host = CurrentHostLink()) host->sendEvent(caption, description);
}

void Device::Serialize(ptstream& stream) {
  std::lock_guard lock(mutex_);
  stream.Transfer(name_);
  // The atomic goes through a local so one Transfer call serves both reading and writing.
  bool inUse = inUse_.load();
  stream.Transfer(inUse);
  inUse_.store(inUse);
  stream.Transfer(caption_);
  stream.Transfer(description_);
  if (stream.IsWriting()) {
    // The saved form is the owned list of the tests: a count, then each test object.
    uint64_t count = tests_.size();
    stream.TransferCount(count);
    // Written as count plus objects, the form TransferOwnedList reads back below.
    for (const auto& test : tests_) static_cast<optstream&>(stream).WriteObject(test.get());
  } else {
    std::vector<std::unique_ptr<Test>> read;
    stream.TransferOwnedList(read);
    // The read list replaces tests_ entirely, the unique pointers becoming shared.
    tests_.assign(std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
  }
  stream.TransferOwnedList(interfaces_);
  // Read and write transfer the fields in the same order; changing one side breaks saved files.
  stream.TransferOwnedList(diagnoses_);
  if (!stream.IsWriting()) {
    // A damaged file can hold empty places in the lists: they are left out, as the component
    // leaves out an empty device.
    std::erase(tests_, nullptr);
    std::erase(interfaces_, nullptr);
    std::erase(diagnoses_, nullptr);
    // Back links read from the stream are not trusted: every part belongs to this device.
    for (auto& test : tests_) test->setDevice(this);
    for (auto& diagnosis : diagnoses_) diagnosis->setDevice(this);
  }
}

Persistent* Device::Assign(const Persistent& other) {
  // Refuses any object whose dynamic type differs, so a SearchDevice and a plain Device never
  // assign into each other.
  if (typeid(other) != typeid(*this)) return nullptr;
  CopyFrom(static_cast<const Device&>(other));
  return this;
}

Persistent* SearchDevice::Assign(const Persistent& other) {
  return Device::Assign(other);
}

std::unique_ptr<Persistent> SearchDevice::Clone() const {
  // Uses the copy constructor, which clones the tests, interfaces and diagnoses and rebinds them
  // to the copy.
  return std::make_unique<SearchDevice>(*this);
}

}  // namespace lanprobe
