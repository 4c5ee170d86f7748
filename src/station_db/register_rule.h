// The rule of the duplicate MAC address register, apart from where the register is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanprobe {

enum class RecordVerdict {
  kRecorded,   ///< the address was new: it is recorded for this system
  kKnown,      ///< recorded before for this system (or once without a system): nothing changes
  kDuplicate,  ///< recorded by another system, or twice without a system
};

/// The verdict for `system` on an address whose earlier entries carry `recorded` (one per
/// entry; nullopt for an entry without a system):
/// - any entry of another system, or two or more without a system: duplicate;
/// - else an entry of this system, or exactly one without a system: known;
/// - none: recorded.
/// With no identity (`system` empty) entries are only counted: two or more duplicate, one
/// known, none recorded (without a system).
RecordVerdict DecideRecord(const std::vector<std::optional<std::string>>& recorded,
                           std::string_view system);

}  // namespace lanprobe
