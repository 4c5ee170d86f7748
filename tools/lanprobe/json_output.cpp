// lanprobe's documented JSON output.
#include "json_output.h"

#include <optional>

#include "elapsed_time.h"
#include "property_values.h"
#include "xml_reply.h"

namespace lanprobe::cli {
namespace {

using Json = nlohmann::ordered_json;

// The yes-or-no attributes of a `test` element.
constexpr const char* kTestFlags[] = {
    "interactive", "requiresMedia", "requiresEquipment", "quick",   "complete", "requiresWindow",
    "localOnly",   "singleThread",  "destructive",       "romTest", "fieldtest"};

// The order here is the order of the summary's counts; every listed verdict gets a count, zero
// included, and an outcome whose verdict is not listed is counted only in "total".
constexpr Verdict kVerdicts[] = {Verdict::kPassed,  Verdict::kFailed, Verdict::kCanceled,
                                 Verdict::kBlocked, Verdict::kError,  Verdict::kNotRun,
                                 Verdict::kPowerOff};

// An empty text becomes JSON null, so a script tests for null rather than for an empty string
// (state, problem, a device's interface).
Json TextOrNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

// "1" and "0" as booleans; anything else leaves the flag out.
void AddFlag(Json& object, const char* key, const std::string& value) {
  if (value == "1") object[key] = true;
  if (value == "0") object[key] = false;
}

// Every type but "int" keeps its default as the raw text, empty or not. For "int", default, min
// and max appear only when ReadInteger reads them: defaultValue "100", min "" and max "9" give
// default 100 and max 9, with no min.
Json ParameterJson(const XmlObject& parameter) {
  Json object;
  object["name"] = parameter.GetAttribute("name");
  object["caption"] = parameter.GetAttribute("caption");
  object["description"] = parameter.GetAttribute("description");
  const std::string type = parameter.GetAttribute("type");
  object["type"] = type;
  const std::string defaultValue = parameter.GetAttribute("defaultValue");
  if (type != "int") {
    object["default"] = defaultValue;
    return object;
  }
  // An int parameter's bounds and default are numbers; one that is not (an expression
  // the component evaluates) is left out rather than typed differently.
  if (std::optional<Json> number = ReadInteger(defaultValue)) object["default"] = *number;
  for (const char* bound : {"min", "max"}) {
    if (std::optional<Json> number = ReadInteger(parameter.GetAttribute(bound))) {
      object[bound] = *number;
    }
  }
  return object;
}

// A property with an empty name, or whose value ReadPropertyValue cannot read for its kind, is
// left out; the kind depends on the name and on whether its `logical` attribute is "1".
Json PropertiesJson(const XmlObject& device) {
  Json properties = Json::object();
  for (const XmlObject* property : device.FindChildren("property")) {
    const std::string name = property->GetAttribute("name");
    // The first value of a name counts, as the component's own lookup takes it.
    if (name.empty() || properties.contains(name)) continue;
    const PropertyKind kind = KindOfProperty(name, property->GetAttribute("logical") == "1");
    if (std::optional<Json> value = ReadPropertyValue(kind, property->GetAttribute("value"))) {
      properties[name] = std::move(*value);
    }
  }
  return properties;
}

// The first `property` with this name, as in PropertiesJson; empty when there is none, which
// DeviceJson turns into null.
std::string PropertyValue(const XmlObject& device, const char* name) {
  for (const XmlObject* property : device.FindChildren("property")) {
    if (property->GetAttribute("name") == name) return property->GetAttribute("value");
  }
  return {};
}

// Counts each verdict with a pass over all outcomes: passed, failed, passed give total 3, passed
// 2, failed 1 and 0 for every other listed verdict.
Json SummaryJson(const std::vector<TestOutcome>& outcomes, int exitStatus) {
  Json summary;
  summary["total"] = outcomes.size();
  for (Verdict verdict : kVerdicts) {
    size_t count = 0;
    for (const TestOutcome& outcome : outcomes) count += outcome.verdict == verdict ? 1 : 0;
    summary[VerdictName(verdict)] = count;
  }
  summary["exitStatus"] = exitStatus;
  return summary;
}

}  // namespace

// A parameter with an empty name is dropped; "parameters" is an array even when the test has none.
Json TestJson(const XmlObject& test) {
  Json object;
  object["name"] = test.GetAttribute("name");
  object["caption"] = test.GetAttribute("caption");
  object["description"] = test.GetAttribute("description");
  for (const char* flag : kTestFlags) AddFlag(object, flag, test.GetAttribute(flag));
  Json parameters = Json::array();
  for (const XmlObject* parameter : test.FindChildren("parameter")) {
    if (!parameter->GetAttribute("name").empty()) parameters.push_back(ParameterJson(*parameter));
  }
  object["parameters"] = std::move(parameters);
  return object;
}

// Members appear in the order assigned, since ordered_json keeps insertion order; "tests" is an
// array even when empty.
Json DeviceJson(const XmlObject& device) {
  Json object;
  object["name"] = device.GetAttribute("name");
  // The kernel's name for the adapter; the catalog's template device has none.
  object["interface"] = TextOrNull(PropertyValue(device, "interface"));
  object["class"] = device.GetAttribute("class");
  object["caption"] = device.GetAttribute("caption");
  object["description"] = device.GetAttribute("description");
  object["category"] = device.GetAttribute("category");
  AddFlag(object, "diagnosable", device.GetAttribute("diagnosable"));
  object["properties"] = PropertiesJson(device);
  Json tests = Json::array();
  for (const XmlObject* test : device.FindChildren("test")) tests.push_back(TestJson(*test));
  object["tests"] = std::move(tests);
  return object;
}

// ErrorReport's text is published under the key "detail".
Json ErrorJson(const ErrorReport& error) {
  Json object;
  object["caption"] = error.caption;
  object["detail"] = error.text;
  object["code"] = error.code;
  object["repairAction"] = error.repairAction;
  return object;
}

// Every document is built on this, so "schema" and "command" are always its first two members.
Json CommandDocument(const std::string& command) {
  Json document;
  document["schema"] = kJsonSchemaVersion;
  document["command"] = command;
  return document;
}

// A refused reply gives an empty "devices" array and its error; any other reply lists its device
// children with "error" null, so both keys are present either way.
Json DevicesDocument(const std::string& command, const XmlObject& reply) {
  Json document = CommandDocument(command);
  Json devices = Json::array();
  // NameIs answers like strcmp, ignoring case: == 0 is "is an <error>".
  const bool refused = reply.NameIs("error") == 0;
  if (!refused) {
    for (const XmlObject* device : reply.FindChildren("device")) {
      devices.push_back(DeviceJson(*device));
    }
  }
  document["devices"] = std::move(devices);
  document["error"] = refused ? ErrorJson(ReadError(reply)) : Json(nullptr);
  return document;
}

// exitStatus is derived from the verdict alone; duration is null when ElapsedSeconds cannot read
// testTime.
Json OutcomeJson(const TestOutcome& outcome) {
  Json object;
  object["device"] = outcome.device;
  object["test"] = outcome.test;
  object["verdict"] = VerdictName(outcome.verdict);
  object["state"] = TextOrNull(outcome.state);
  object["exitStatus"] = ExitStatus(outcome.verdict);
  const std::optional<double> seconds = ElapsedSeconds(outcome.testTime);
  object["duration"] = seconds ? Json(*seconds) : Json(nullptr);
  object["error"] = outcome.error ? ErrorJson(*outcome.error) : Json(nullptr);
  object["output"] = outcome.output;
  object["problem"] = TextOrNull(outcome.problem);
  return object;
}

// Results keep the order of `outcomes`; the overall exitStatus is the caller's and goes only into
// the summary.
Json RunDocument(const std::vector<TestOutcome>& outcomes, int exitStatus) {
  Json document = CommandDocument("run");
  Json results = Json::array();
  for (const TestOutcome& outcome : outcomes) results.push_back(OutcomeJson(outcome));
  document["results"] = std::move(results);
  document["summary"] = SummaryJson(outcomes, exitStatus);
  return document;
}

// Two-space indent with ensure_ascii off, so non-ASCII text is written as UTF-8 rather than
// escaped.
std::string DumpJson(const Json& document) {
  std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\n');
  return text;
}

}  // namespace lanprobe::cli
