// lanprobe's documented JSON output (docs/lanprobe-output.schema.json): adapters with
// typed properties and their tests, and test results with a summary.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "check_result.h"
#include "common/xml_object.h"

namespace lanprobe::cli {

/// Goes up with every change that could break a script reading the output.
inline constexpr int kJsonSchemaVersion = 1;

/// {"schema", "command"}: how every document opens; its members follow in the order added.
nlohmann::ordered_json CommandDocument(const std::string& command);
/// {"schema", "command", "devices": [...], "error": null} from an idResult or catResult
/// reply; a refused command (an `error` root) gives no devices and its error.
nlohmann::ordered_json DevicesDocument(const std::string& command, const XmlObject& reply);
/// One `device` element: names, texts, typed properties keyed by name, and its tests.
nlohmann::ordered_json DeviceJson(const XmlObject& device);
/// One `test` element with its flags as booleans and its parameters.
nlohmann::ordered_json TestJson(const XmlObject& test);
/// {"caption", "detail", "code", "repairAction"}.
nlohmann::ordered_json ErrorJson(const ErrorReport& error);
/// One run: device, test, verdict, state, exit status, duration in seconds, error, output.
nlohmann::ordered_json OutcomeJson(const TestOutcome& outcome);
/// {"schema", "command": "run", "results": [...], "summary": {counts, "exitStatus"}}.
nlohmann::ordered_json RunDocument(const std::vector<TestOutcome>& outcomes, int exitStatus);
/// Indented, with a line end; an odd byte in a text becomes a replacement character.
std::string DumpJson(const nlohmann::ordered_json& document);

}  // namespace lanprobe::cli
