// A history record as one line of the local queue.
#include "history/record_line.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace lanprobe::cli {
namespace {

using Json = nlohmann::json;

// The line format's version: a line of another is not taken for a record.
constexpr int kLineFormat = 1;

// Writer and reader both walk kTextFields, so a field added there is written and required alike.
struct TextField {
  const char* key;
  std::string HistoryRecord::*member;
};

constexpr TextField kTextFields[] = {
    {"id", &HistoryRecord::recordId},
    {"station", &HistoryRecord::station},
    {"system", &HistoryRecord::system},
    {"adapter", &HistoryRecord::adapter},
    {"kernelName", &HistoryRecord::kernelName},
    {"mac", &HistoryRecord::mac},
    {"pciIds", &HistoryRecord::pciIds},
    {"test", &HistoryRecord::test},
    {"parameters", &HistoryRecord::parameters},
    {"verdict", &HistoryRecord::verdict},
    {"errorCaption", &HistoryRecord::errorCaption},
    {"errorDetail", &HistoryRecord::errorDetail},
    {"errorCode", &HistoryRecord::errorCode},
    {"version", &HistoryRecord::lanprobeVersion},
};

}  // namespace

std::string RecordLine(const HistoryRecord& record) {
  Json line = Json::object();
  line["v"] = kLineFormat;
  // Every text field is written even when empty; the reader requires each key to be present as a
  // string.
  for (const TextField& field : kTextFields) line[field.key] = record.*field.member;
  line["startedAtMs"] = record.startedAtMs;
  line["durationMs"] = record.durationMs;
  // An indent of -1 keeps the JSON on one line, as the queue needs; `replace` substitutes bytes
  // that are not UTF-8 instead of throwing.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<HistoryRecord> ParseRecordLine(const std::string& line) {
  // With exceptions off, a torn or malformed line yields a discarded value instead of a throw.
  const Json parsed = Json::parse(line, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  const auto format = parsed.find("v");
  // A "v" that is not the number 1, a string "1" included, compares unequal and rejects the line.
  if (format == parsed.end() || *format != kLineFormat) return std::nullopt;
  HistoryRecord record;
  for (const TextField& field : kTextFields) {
    const auto value = parsed.find(field.key);
    // A missing or non-string field rejects the whole line rather than leaving the member empty.
    if (value == parsed.end() || !value->is_string()) return std::nullopt;
    record.*field.member = value->get<std::string>();
  }
  for (const auto& [key, member] : {std::pair{"startedAtMs", &HistoryRecord::startedAtMs},
                                    std::pair{"durationMs", &HistoryRecord::durationMs}}) {
    const auto value = parsed.find(key);
    // A fractional or string number is refused; only JSON integers are read.
    if (value == parsed.end() || !value->is_number_integer()) return std::nullopt;
    record.*member = value->get<std::int64_t>();
  }
  if (record.recordId.empty()) return std::nullopt;
  return record;
}

}  // namespace lanprobe::cli
