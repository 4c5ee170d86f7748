// The duplicate MAC address register as the file ./dupmaclist.xml, shared through the file
// system.
#pragma once

#include "tc/network/mac_register.h"

namespace lanprobe {

/// Root `DUPMACAddressList`, one `MACAddress` child per recorded address with its `Index`
/// (children before it + 1), `MAC` and, when the recording system had an identity, `System`.
/// The file is read, changed and replaced under an exclusive lock. When ./dupmaclist.xml is a
/// link, the lock and the replacement go to the file at the end of its links; a link that leads
/// nowhere is a fault.
class XmlMacRegister : public MacRegister {
 public:
  /// Faults: "Could not read the duplicate MAC address register", "Could not lock the duplicate
  /// MAC address register", "Could not write the duplicate MAC address register", "Invalid xml
  /// format" (a malformed file, or a root of another name). Waiting for the lock takes at most
  /// ten seconds; a file update takes milliseconds, so the cancel check is not asked.
  MacRecordOutcome Record(const std::string& mac, const std::string& system,
                          const std::function<bool()>& cancelRequested) override;
};

}  // namespace lanprobe
