// Who recorded an address, when and where: a table or JSON.
#include "register_report.h"

#include <set>

#include "common/printable_text.h"
#include "text_table.h"

namespace lanprobe::cli {
namespace {

// Empty text becomes JSON null, so an unknown system or station reads as null, not "".
nlohmann::ordered_json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

// Table cells show "-" for empty text and show database text made printable otherwise.
std::string Cell(const std::string& text) {
  return text.empty() ? "-" : PrintableText(text);
}

}  // namespace

// A refused row reads "refused" whatever its imported flag says.
std::string SightingStatus(const RegisterSighting& sighting) {
  if (!sighting.accepted) return "refused";
  return sighting.imported ? "imported" : "recorded";
}

// Refused rows count too. For example, systems "A", "A", "" give one system and one row without a
// system, so false; "A", "B" give true; "", "" give true.
bool IsDuplicate(const std::vector<RegisterSighting>& sightings) {
  std::set<std::string> systems;
  int withoutSystem = 0;
  for (const RegisterSighting& sighting : sightings) {
    if (sighting.system.empty()) {
      ++withoutSystem;
    } else {
      systems.insert(sighting.system);
    }
  }
  return systems.size() > 1 || withoutSystem > 1;
}

nlohmann::ordered_json SightingJson(const RegisterSighting& sighting) {
  return {{"system", TextOrNull(sighting.system)},
          {"station", TextOrNull(sighting.station)},
          {"recordedAt", sighting.recordedAt},
          {"status", SightingStatus(sighting)}};
}

// Rows keep the caller's order; duplicates passes all its groups flattened into one list.
std::string SightingTable(const std::vector<RegisterSighting>& sightings) {
  TextTable table({"MAC", "SYSTEM", "STATION", "RECORDED (UTC)", "STATUS"});
  for (const RegisterSighting& sighting : sightings) {
    table.AddRow({Cell(sighting.mac), Cell(sighting.system), Cell(sighting.station),
                  sighting.recordedAt, SightingStatus(sighting)});
  }
  return table.Render();
}

}  // namespace lanprobe::cli
