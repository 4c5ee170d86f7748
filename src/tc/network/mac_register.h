// The duplicate MAC address register as dupMacTest sees it, whichever back end keeps it.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace lanprobe {

/// What recording an address came to.
enum class MacRecordOutcome {
  kRecorded,   ///< not seen before: recorded for this system now
  kKnown,      ///< recorded before for this system (or once, without systems): left unchanged
  kDuplicate,  ///< recorded by another system, or twice without systems
  kCanceled,   ///< the cancel check asked to stop before an answer came
};

/// Which system recorded each MAC address. An address recorded for a system passes that system
/// again and fails every other; entries that name no system (registers written before systems
/// were named, or a system without an identity) count as the register always counted them: one
/// equal entry passes, two fail.
class MacRegister {
 public:
  virtual ~MacRegister() = default;
  /// Looks `mac` (the 17-character address text) up for `system` (empty: no identity, the rule
  /// that counts equal entries only) and records it when new. `cancelRequested` is asked while
  /// the register waits for someone else. Faults of the register raise MdaError: the caption
  /// says what went wrong, the detail where.
  virtual MacRecordOutcome Record(const std::string& mac, const std::string& system,
                                  const std::function<bool()>& cancelRequested) = 0;
};

/// The register this process is set up to use.
std::unique_ptr<MacRegister> OpenMacRegister();

}  // namespace lanprobe
