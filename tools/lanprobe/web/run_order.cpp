// A run as the console's API asks for it, checked as the CLI checks `lanprobe run`.
#include "web/run_order.h"

#include "check_entry.h"
#include "common/text_helpers.h"
#include "common/utf8.h"
#include "device_names.h"
#include "parameter_check.h"
#include "run_command.h"

namespace lanprobe::web {
namespace {

using nlohmann::json;

bool ReadText(const json& body, const char* key, std::string& text, std::string& error) {
  const auto found = body.find(key);
  if (found == body.end() || !found->is_string() || found->get<std::string>().empty()) {
    error = std::string("\"") + key + "\" must be a non-empty string";
    return false;
  }
  text = found->get<std::string>();
  return true;
}

// Absent or null leaves `value` unset.
bool ReadBounded(const json& body, const char* key, int max, std::optional<int>& value,
                 std::string& error) {
  const auto found = body.find(key);
  if (found == body.end() || found->is_null()) return true;
  // An unsigned number is read as such: beyond the signed range it would wrap to a negative.
  const bool within = found->is_number_unsigned()
                          ? found->get<uint64_t>() <= static_cast<uint64_t>(max)
                          : found->is_number_integer() && found->get<long long>() >= 0 &&
                                found->get<long long>() <= max;
  if (!within) {
    error = std::string("\"") + key + "\" must be a whole number from 0 to " + std::to_string(max);
    return false;
  }
  value = found->get<int>();
  return true;
}

// The text a parameter's JSON value stands for, as the command line would give it; false
// with `error` set for a value that no command line gives.
bool ValueText(const std::string& name, const json& value, std::string& text, std::string& error) {
  if (value.is_string()) {
    text = value.get<std::string>();
    return true;
  }
  // The number's own digits: an unsigned value beyond any signed type stays what it is.
  if (value.is_number_integer()) {
    text = value.dump();
    return true;
  }
  const char* given = value.is_boolean()  ? "true or false"
                      : value.is_null()   ? "null"
                      : value.is_array()  ? "a list"
                      : value.is_object() ? "an object"
                                          : "a number with a fraction";
  error = "parameter " + name + ": the value must be a string or a whole number, not " + given;
  return false;
}

// Parameters travel as UTF-8 text; the limit is in characters, as the operator counts them.
bool CheckText(const std::string& name, const std::string& value, std::string& error) {
  if (!CountUtf8Characters(name)) {
    error = "a parameter name is not valid UTF-8";
    return false;
  }
  const std::optional<size_t> characters = CountUtf8Characters(value);
  if (!characters) {
    error = "parameter " + name + ": the value is not valid UTF-8";
    return false;
  }
  if (*characters > kMaxParameterValue) {
    error = "parameter " + name + ": the value is longer than " +
            std::to_string(kMaxParameterValue) + " characters";
    return false;
  }
  return true;
}

}  // namespace

bool ReadRunOrder(const json& body, const std::vector<cli::DeviceRow>& devices, bool factory,
                  cli::RunRequest& request, std::string& error) {
  if (!body.is_object()) {
    error = "the body must be a JSON object {device, test, parameters, retries, loop}";
    return false;
  }
  std::string device;
  if (!ReadText(body, "device", device, error) || !ReadText(body, "test", request.test, error) ||
      !ReadBounded(body, "retries", 5, request.retries, error) ||
      !ReadBounded(body, "loop", cli::kMaxLoop, request.loop, error)) {
    return false;
  }
  if (const auto led = body.find("ledIdentify"); led != body.end() && !led->is_null()) {
    if (!led->is_boolean()) {
      error = "\"ledIdentify\" must be true or false";
      return false;
    }
    request.ledIdentify = led->get<bool>();
  }
  if (const auto parameters = body.find("parameters");
      parameters != body.end() && !parameters->is_null()) {
    if (!parameters->is_object() || parameters->size() > kMaxParameters) {
      error = "\"parameters\" must be an object of at most " + std::to_string(kMaxParameters) +
              " names with their values";
      return false;
    }
    for (const auto& [name, value] : parameters->items()) {
      std::string text;
      if (!ValueText(name, value, text, error) || !CheckText(name, text, error)) return false;
      // The CLI's message would point at its own options; here these are fields of the run.
      for (const char* field : {"retries", "loop"}) {
        if (comparenocase(name, field) == 0) {
          error = "parameter " + name + ": set \"" + field + "\" in the run instead";
          return false;
        }
      }
      std::pair<std::string, std::string> parameter;
      if (!cli::ParseNamedParameter(name, text, parameter, error)) return false;
      request.parameters.push_back(std::move(parameter));
    }
  }
  if (!cli::CheckParameters(request, error)) return false;
  const cli::DeviceRow* row = cli::FindDevice(devices, device, error);
  if (row == nullptr) return false;
  request.device = row->name;
  const cli::TestEntry* test = cli::FindTest(row->tests, request.test);
  if (test == nullptr) {
    error = request.test + " is not offered on " + cli::DeviceLabel(*row);
    if (!row->tests.empty()) {
      error += "; its tests: " + cli::JoinedTestNames(row->tests);
    } else {
      error += factory ? ": the adapter offers no tests"
                       : ": adapters offer their tests in factory mode only (lanprobe --factory "
                         "serve)";
    }
    return false;
  }
  return cli::CheckParametersAgainstTest(*test, request.parameters, error);
}

}  // namespace lanprobe::web
