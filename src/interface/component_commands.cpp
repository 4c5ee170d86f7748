// TestComponent's command dispatcher: one request document in, one reply document out, and
// the error road that turns every failure into an error reply and an "Error" event.
#include <exception>
#include <memory>

#include "common/error_catalog.h"
#include "common/mda_error.h"
#include "common/text_helpers.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "common/xml_query.h"
#include "common/xml_writer.h"
#include "interface/component.h"
#include "interface/failure_marker.h"

namespace lanprobe {
namespace {

// Clears the catalog-in-progress flag however the catalog command ends.
class CatalogScope {
 public:
  // Counts up at construction and down at destruction, so a catalog command that throws still
  // gives its count back.
  explicit CatalogScope(std::function<void(bool)> set) : set_(std::move(set)) { set_(true); }
  ~CatalogScope() { set_(false); }
  CatalogScope(const CatalogScope&) = delete;
  CatalogScope& operator=(const CatalogScope&) = delete;

 private:
  std::function<void(bool)> set_;
};

// Compares the request's root element name without regard to case, so "RunTest" selects the same
// branch as "runTest".
bool IsCommand(const XmlObject& request, std::string_view command) {
  return comparenocase(request.name, command) == 0;
}

// Always throws; executeXmlCommand's handlers, down to its catch-all, turn whatever it throws into
// an error reply.
[[noreturn]] void RaiseDeviceNotFound(const std::string& device) {
  FrontendError error("Device not found", device);
  ApplyCatalog(error, kFrontEndName, kFrontEndName);
  throw error;
}

MdaError InternalError(const std::string& message) {
  return MdaError("Lumora Diagnostics internal error", message, "");
}

}  // namespace

std::string TestComponent::executeXmlCommand(const std::string& request) {
  // Declared outside the try so every handler can use it; it stays empty when the request does not
  // parse, and an empty name makes CreateFailureMarker return early because it lacks ".so".
  std::string requester;
  try {
    XmlObject document(request);
    requester = document.GetAttribute("component");
    return dispatch(document);
  } catch (const MdaError& error) {
    return errorReply(error, requester);
  } catch (const std::exception& error) {
    return errorReply(InternalError(error.what()), requester);
  } catch (...) {
    return errorReply(InternalError("unknown exception"), requester);
  }
}

std::string TestComponent::dispatch(XmlObject& request) {
  if (IsCommand(request, "catalog")) {
    // Opened before the event is sent, so the flag covers the whole command; without a callback
    // sendEvent raises, and the scope still counts back down.
    CatalogScope scope([this](bool value) { setCatalogInProgress(value); });
    sendEvent(Translate("Building Catalog"), "");
    return listCategories();
  }
  if (IsCommand(request, "id")) {
    // Without a callback this raises before any discovery runs, and the command becomes an error
    // reply.
    sendEvent(Translate("Device Discovery Started"), "");
    return identifyDevices();
  }
  if (IsCommand(request, "runTest")) {
    std::string reply = runTest(request);
    // The protocol's rule, not a shortcut: a reply holding "failed" anywhere (in an
    // output text too) counts as a failed run and leaves the failure marker.
    if (reply.find("failed") != std::string::npos) {
      // The marker is named after the request's component attribute, and only the first failure
      // writes it.
      CreateFailureMarker(request.GetAttribute("component"));
    }
    return reply;
  }
  if (IsCommand(request, "cancelTest")) return cancelTest(request);
  if (IsCommand(request, "runDiagnosis")) return runDiagnosis(request);
  if (IsCommand(request, "deviceAction")) {
    deviceAction(request);
    // A device action has no reply document, and an unknown device is ignored.
    return {};
  }
  // Answered without touching devices or the callback, so it works before SetCallback.
  if (IsCommand(request, "getDiagVersion")) return kDiagVersionDocument;
  if (IsCommand(request, "diagRunBegin") || IsCommand(request, "diagRunEnd")) {
    // Without a diagRun child neither hook runs, but the command still succeeds with an empty
    // reply.
    if (XmlObject* diagRun = SelectFirst(request, "diagRun")) {
      if (IsCommand(request, "diagRunBegin"))
        diagRunBegin(*diagRun);
      else
        diagRunEnd(*diagRun);
    }
    return {};
  }
  // Any other root name reaches here, and the request's element name becomes the error's detail.
  throw MdaError("Invalid Command", request.name, "");
}

std::string TestComponent::errorReply(const MdaError& error, const std::string& requester) {
  XmlObject document;
  error.ToXml(document);
  // An errorCode E, key K and text T give the event description "E - K;T".
  const std::string text = document.GetAttribute("errorCode") + " - " +
                           document.GetAttribute("key") + ";" + document.value;
  try {
    sendEvent(Translate("Error"), text);
  } catch (...) {
    // Without a callback the event cannot be delivered; the reply still goes back.
  }
  // Runs after the event, even when the event could not be sent.
  CreateFailureMarker(requester);
  return ToString(document);
}

std::string TestComponent::runTest(XmlObject& request) {
  const std::string name = request.GetAttribute("device");
  Device* device = findDevice(name);
  // Raised rather than answered, unlike cancelTest, so a missing device also sends an Error event
  // and may leave a marker.
  if (device == nullptr) RaiseDeviceNotFound(name);
  return device->runTest(request);
}

std::string TestComponent::cancelTest(XmlObject& request) {
  XmlObject reply;
  reply.name = "diagOutput";
  const std::string name = request.GetAttribute("device");
  if (Device* device = findDevice(name)) {
    // The loop and record number in the reply come from the test this call cancelled.
    const std::shared_ptr<Test> test = device->cancelTest(request);
    reply.SetAttribute("loop", std::to_string(test->loop()));
    reply.SetAttribute("recordNum", std::to_string(test->recordNum()));
    reply.SetAttribute("type", "cancelTest");
    reply.SetAttribute("status", Translate("Success"));
    return ToString(reply);
  }
  // An unknown device is answered, not raised: no error event, no failure marker.
  for (const char* attribute : {"device", "test", "component"}) {
    reply.SetAttribute(attribute, request.GetAttribute(attribute));
  }
  // The same object is renamed here, so a known device gets diagOutput and an unknown one gets
  // testResult.
  reply.name = "testResult";
  XmlObject error;
  MdaError("Device not found", name, "").ToXml(error);
  reply.AddChild(std::move(error));
  return ToString(reply);
}

std::string TestComponent::runDiagnosis(XmlObject& request) {
  const std::string name = request.GetAttribute("device");
  Device* device = findDevice(name);
  if (device == nullptr) RaiseDeviceNotFound(name);
  return device->runDiagnosis(request);
}

void TestComponent::deviceAction(XmlObject& request) {
  // An unknown device is skipped without an error.
  if (Device* device = findDevice(request.GetAttribute("device"))) device->deviceAction(request);
}

}  // namespace lanprobe
