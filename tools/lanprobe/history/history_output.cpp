// History records as tables and JSON.
#include "history/history_output.h"

#include <cstdio>

#include "common/printable_text.h"
#include "history/history_time.h"
#include "json_output.h"
#include "text_table.h"

namespace lanprobe::cli {
namespace {

using Json = nlohmann::ordered_json;

// An empty field becomes JSON null, not "".
Json TextOrNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

// Parsing without exceptions gives a discarded value for bad text. Bad text, and valid JSON that
// is not an object (an array, a number), are both returned as the stored string.
Json ParametersJson(const std::string& text) {
  Json parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) return parsed;
  return text;
}

// One decimal place: 1234 ms gives "1.2 s".
std::string Seconds(std::int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
  return text;
}

// Texts other stations wrote reach a terminal as text, never as its control sequences.
std::string OrDash(const std::string& text) {
  // An empty field shows as "-", so no table cell is left blank.
  return text.empty() ? "-" : PrintableText(text);
}

}  // namespace

Json HistoryRecordJson(const HistoryRecord& record) {
  Json object;
  object["recordId"] = record.recordId;
  object["started"] = UtcText(record.startedAtMs);
  // Seconds as a number, not text: 1500 ms gives 1.5.
  object["duration"] = static_cast<double>(record.durationMs) / 1000.0;
  object["station"] = record.station;
  object["system"] = TextOrNull(record.system);
  object["adapter"] = record.adapter;
  object["interface"] = TextOrNull(record.kernelName);
  object["mac"] = TextOrNull(record.mac);
  object["pciIds"] = TextOrNull(record.pciIds);
  object["test"] = record.test;
  object["parameters"] = ParametersJson(record.parameters);
  object["verdict"] = record.verdict;
  // error is null only when caption, detail and code are all empty. If any one is set, all three
  // appear, with the others as "".
  if (record.errorCaption.empty() && record.errorDetail.empty() && record.errorCode.empty()) {
    object["error"] = nullptr;
  } else {
    object["error"] = Json{{"caption", record.errorCaption},
                           {"detail", record.errorDetail},
                           {"code", record.errorCode}};
  }
  object["lanprobeVersion"] = record.lanprobeVersion;
  return object;
}

Json HistoryDocument(const std::vector<HistoryRecord>& records) {
  // CommandDocument supplies the schema and command keys, and records is added after them in that
  // order.
  Json document = CommandDocument("history");
  Json list = Json::array();
  for (const HistoryRecord& record : records) list.push_back(HistoryRecordJson(record));
  document["records"] = std::move(list);
  return document;
}

std::string RenderHistoryTable(const std::vector<HistoryRecord>& records, std::size_t width) {
  TextTable table(
      {"STARTED", "STATION", "SYSTEM", "ADAPTER", "MAC", "TEST", "VERDICT", "TIME", "ERROR"});
  for (const HistoryRecord& record : records) {
    // The table shows local time while the JSON shows UTC. The time cell skips OrDash because
    // Seconds always returns text.
    table.AddRow({LocalTimeText(record.startedAtMs), OrDash(record.station), OrDash(record.system),
                  OrDash(record.adapter), OrDash(record.mac), OrDash(record.test),
                  OrDash(record.verdict), Seconds(record.durationMs), OrDash(record.errorCaption)});
  }
  return table.Render(width);
}

}  // namespace lanprobe::cli
