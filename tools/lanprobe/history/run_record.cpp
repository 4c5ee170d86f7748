// The history record of a finished run.
#include "history/run_record.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "common/system_identity.h"
#include "device_names.h"

namespace lanprobe::cli {
namespace {

// Enough for any caption, name or code; an error's detail and the parameters get more.
constexpr std::size_t kMostText = 1024;
// Error details and the parameters' JSON get this longer bound; every other bounded text gets
// kMostText.
constexpr std::size_t kMostLongText = 8192;

// `text` without NUL bytes, cut to at most `most` bytes without splitting a UTF-8 character.
std::string Bounded(std::string text, std::size_t most = kMostText) {
  // NUL bytes go first, so the length compared and cut below is that of what the record keeps:
  // 1030 bytes holding 10 NULs become 1020 and stay whole.
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  if (text.size() <= most) return text;
  // Backs up while byte `cut` is a UTF-8 continuation byte (10xxxxxx), so the cut lands on a
  // character's first byte and drops that character whole: with most 1024 and a two-byte character
  // in bytes 1023 and 1024, byte 1024 is a continuation, the cut moves to 1023 and 1023 bytes
  // remain.
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// Empty when gethostname fails; the zeroed buffer and the size passed one short keep a NUL at the
// end even when the name is cut.
std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// Empty both when the property is absent and when its value is not a JSON string.
std::string TextProperty(const nlohmann::ordered_json& properties, const char* name) {
  const auto found = properties.find(name);
  return found != properties.end() && found->is_string() ? found->get<std::string>() : "";
}

// "00-1B-21-0A-0B-0C" for any common spelling; the text as it is when it is none.
std::string DashedMac(const std::string& text) {
  // Text that CanonicalMac cannot read is kept as it came, so an odd spelling still reaches the
  // record.
  const std::string digits = CanonicalMac(text);
  if (digits.empty()) return text;
  std::string dashed;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    if (i > 0) dashed.push_back('-');
    dashed.append(digits, i, 2);
  }
  return dashed;
}

}  // namespace

const char* LanprobeVersion() {
  return LANPROBE_CLI_VERSION;
}

// Retries when a signal interrupts getrandom and keeps reading after a short read; any other
// failure or a zero-byte read gives the empty id.
std::string NewRecordId() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return "";
    filled += static_cast<std::size_t>(got);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// Only the first entry with this name is read: the loop stops there even when it has no properties
// object, leaving the name and, if given, kernelName.
AdapterFacts AdapterFactsOf(const nlohmann::ordered_json& idDocument, const std::string& device) {
  AdapterFacts facts;
  facts.name = device;
  const auto devices = idDocument.find("devices");
  if (devices == idDocument.end() || !devices->is_array()) return facts;
  for (const auto& entry : *devices) {
    if (!entry.is_object() || entry.value("name", "") != device) continue;
    if (const auto kernel = entry.find("interface"); kernel != entry.end() && kernel->is_string()) {
      facts.kernelName = kernel->get<std::string>();
    }
    const auto properties = entry.find("properties");
    if (properties == entry.end() || !properties->is_object()) break;
    facts.mac = DashedMac(TextProperty(*properties, "MAC_ADDR"));
    const std::string vendor = TextProperty(*properties, "VenID");
    const std::string model = TextProperty(*properties, "DevID");
    // An empty side is kept: vendor "1234" without a model gives "1234:"; the subsystem pair
    // follows after a space under the same rule.
    if (!vendor.empty() || !model.empty()) {
      facts.pciIds = vendor + ":" + model;
      const std::string subVendor = TextProperty(*properties, "SubVenID");
      const std::string subsystem = TextProperty(*properties, "SubDevID");
      if (!subVendor.empty() || !subsystem.empty()) {
        facts.pciIds += " " + subVendor + ":" + subsystem;
      }
    }
    break;
  }
  return facts;
}

// The request's parameters go first; "retries" and "loop" are written after them and so replace a
// parameter of the same name. The dump is compact, and invalid UTF-8 is replaced rather than
// making dump throw.
std::string ParametersText(const RunRequest& request) {
  nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
  for (const auto& [name, value] : request.parameters) parameters[name] = value;
  if (request.retries) parameters["retries"] = *request.retries;
  if (request.loop) parameters["loop"] = *request.loop;
  return parameters.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

HistoryRecord MakeRunRecord(const FinishedRun& run) {
  HistoryRecord record;
  record.recordId = NewRecordId();
  record.station = Bounded(HostName());
  record.system = Bounded(ThisSystemIdentity().value);
  // Falls back to the outcome's device when the identification gave no name; the test name below
  // likewise falls back to the requested one.
  record.adapter = Bounded(run.adapter.name.empty() ? run.outcome.device : run.adapter.name);
  record.kernelName = Bounded(run.adapter.kernelName);
  record.mac = Bounded(run.adapter.mac);
  record.pciIds = Bounded(run.adapter.pciIds);
  record.test = Bounded(run.outcome.test.empty() ? run.request.test : run.outcome.test);
  record.parameters = Bounded(ParametersText(run.request), kMostLongText);
  record.verdict = VerdictName(run.outcome.verdict);
  // An error element wins over the problem text; with neither, the three error fields stay empty.
  if (run.outcome.error) {
    record.errorCaption = Bounded(run.outcome.error->caption);
    record.errorDetail = Bounded(run.outcome.error->text, kMostLongText);
    record.errorCode = Bounded(run.outcome.error->code);
  } else if (!run.outcome.problem.empty()) {
    // A reply without an error element: what was wrong with it is the error.
    record.errorCaption = Bounded(run.outcome.problem);
  }
  record.startedAtMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(run.started.time_since_epoch()).count();
  // A negative duration is stored as 0, so durationMs is never below zero.
  record.durationMs = std::max<std::int64_t>(0, run.duration.count());
  record.lanprobeVersion = LanprobeVersion();
  return record;
}

}  // namespace lanprobe::cli
