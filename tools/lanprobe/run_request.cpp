// The runTest and cancelTest documents lanprobe sends.
#include "run_request.h"

#include <algorithm>
#include <cctype>

#include "common/xml_writer.h"
#include "component_session.h"

namespace lanprobe::cli {
namespace {

// Attributes the request itself carries; a parameter of that name would replace them.
constexpr std::string_view kRequestAttributes[] = {
    "device", "test", "component", "loop", "recordNum", "retries", "superLedTest", "currentTry"};

// Lowercases byte by byte; the cast to unsigned char keeps std::tolower defined for bytes at or
// above 0x80, which a plain negative char would not be.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Every byte at or above 0x80 counts as a name character, so each byte of a multibyte UTF-8 name
// passes without the sequence itself being checked.
bool IsNameStart(unsigned char c) {
  return std::isalpha(c) != 0 || c == '_' || c == ':' || c >= 0x80;
}

std::string Attribute(std::string_view name, std::string_view value) {
  // Appended piece by piece: GCC 12 at -O3 misreads a prepend as an overlapping copy.
  std::string attribute = " ";
  attribute.append(name).append("=\"").append(EscapeAttributeValue(value)).append("\"");
  return attribute;
}

}  // namespace

// Empty names and names whose first byte is a digit, '-' or '.' fail here; for example "2x" and
// "-a" are refused while "x-2.a" passes.
bool IsXmlName(std::string_view name) {
  if (name.empty() || !IsNameStart(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return IsNameStart(u) || std::isdigit(u) != 0 || c == '-' || c == '.';
  });
}

bool ParseParameter(const std::string& argument, std::pair<std::string, std::string>& parameter,
                    std::string& error) {
  // The split is at the first '=', so "A=b=c" gives name "A" and value "b=c", and "A=" gives an
  // empty value, which is accepted.
  const size_t equals = argument.find('=');
  if (equals == std::string::npos) {
    error = "'" + argument + "' is no NAME=VALUE parameter";
    return false;
  }
  std::string name = argument.substr(0, equals);
  std::string value = argument.substr(equals + 1);
  if (!IsXmlName(name)) {
    error = "'" + name +
            "' cannot be a parameter name (letters, digits, '_', '-', '.'; "
            "not starting with a digit)";
    return false;
  }
  // The comparison ignores letter case, so "Loop=5" is refused with the hint "use --loop", and
  // "DEVICE=x" is refused without a hint.
  const std::string lower = Lower(name);
  for (std::string_view reserved : kRequestAttributes) {
    if (lower == Lower(reserved)) {
      error = "'" + name + "' is set by lanprobe itself" +
              (lower == "retries" || lower == "loop" ? "; use --" + lower : std::string());
      return false;
    }
  }
  // Only bytes below 0x20 other than tab, LF and CR are refused; DEL and bytes at or above 0x80
  // pass.
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      error = "the value of " + name + " holds a control character";
      return false;
    }
  }
  parameter = {std::move(name), std::move(value)};
  return true;
}

// Each name is compared with every earlier one, ignoring case; the later of the two is reported in
// its own spelling, so "Speed" then "speed" gives "parameter speed is given twice".
bool CheckParameters(const RunRequest& request, std::string& error) {
  for (size_t i = 0; i < request.parameters.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (Lower(request.parameters[i].first) == Lower(request.parameters[j].first)) {
        error = "parameter " + request.parameters[i].first + " is given twice";
        return false;
      }
    }
  }
  return true;
}

// Attributes go out as device, test, component, then retries, loop and superLedTest when set, then
// parameters in command-line order; a retries of 0 is still written because the optional holds a
// value.
std::string BuildRunTestRequest(const RunRequest& request) {
  std::string xml = "<runTest" + Attribute("device", request.device) +
                    Attribute("test", request.test) + Attribute("component", kComponentName);
  if (request.retries) xml += Attribute("retries", std::to_string(*request.retries));
  if (request.loop) xml += Attribute("loop", std::to_string(*request.loop));
  if (request.ledIdentify) xml += Attribute("superLedTest", "1");
  // Parameters are not rechecked here; ParseParameter and CheckParameters are what keep them from
  // repeating each other or the attributes written above.
  for (const auto& [name, value] : request.parameters) xml += Attribute(name, value);
  return xml + "/>";
}

// Names the same device, test and component as the runTest built from them, so the cancel
// addresses that run.
std::string BuildCancelTestRequest(const std::string& device, const std::string& test) {
  return "<cancelTest" + Attribute("device", device) + Attribute("test", test) +
         Attribute("component", kComponentName) + "/>";
}

}  // namespace lanprobe::cli
