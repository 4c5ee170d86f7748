// The rule of the duplicate MAC address register.
#include "station_db/register_rule.h"

namespace lanprobe {

RecordVerdict DecideRecord(const std::vector<std::optional<std::string>>& recorded,
                           std::string_view system) {
  // Without an identity only the count matters: two or more entries make a duplicate.
  if (system.empty()) {
    if (recorded.size() >= 2) return RecordVerdict::kDuplicate;
    return recorded.empty() ? RecordVerdict::kRecorded : RecordVerdict::kKnown;
  }
  // With system "A": {nullopt, "A"} is known; {nullopt, nullopt} is a duplicate; {"B"} is a
  // duplicate at once.
  int withoutSystem = 0;
  bool ours = false;
  for (const std::optional<std::string>& entry : recorded) {
    if (!entry) {
      ++withoutSystem;
    } else if (*entry != system) {
      return RecordVerdict::kDuplicate;
    } else {
      ours = true;
    }
  }
  if (withoutSystem >= 2) return RecordVerdict::kDuplicate;
  if (ours || withoutSystem == 1) return RecordVerdict::kKnown;
  return RecordVerdict::kRecorded;
}

}  // namespace lanprobe
