// What `lanprobe register check` and `duplicates` show: who recorded an address, when and
// where, as a terminal table or in the --json document.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "station_db/register_store.h"

namespace lanprobe::cli {

/// "recorded", "imported" (from an XML register) or "refused" (a second system's sighting,
/// kept for the report).
std::string SightingStatus(const RegisterSighting& sighting);

/// True when the address's rows make it a duplicate under the register's rule: more than one
/// system, or two entries without a system.
bool IsDuplicate(const std::vector<RegisterSighting>& sightings);

/// {"system", "station" (null when unknown), "recordedAt", "status"}.
nlohmann::ordered_json SightingJson(const RegisterSighting& sighting);

/// A table of every row, in order: MAC, SYSTEM, STATION, RECORDED (UTC), STATUS. Texts from the
/// database are shown printable.
std::string SightingTable(const std::vector<RegisterSighting>& sightings);

}  // namespace lanprobe::cli
