// The register file ./dupmaclist.xml: read, looked up, extended and replaced under an
// exclusive lock so that concurrent systems lose no entry.
#include "tc/network/xml_mac_register.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/file_identity.h"
#include "common/file_system.h"
#include "common/mda_error.h"
#include "common/xml_object.h"
#include "common/xml_query.h"
#include "tc/network/shared_file_update.h"

namespace lanprobe {

namespace {

constexpr const char* kRegisterPath = "./dupmaclist.xml";
constexpr const char* kLockSuffix = ".lock";
constexpr const char* kRootName = "DUPMACAddressList";
constexpr const char* kEntryName = "MACAddress";
// Another system's update takes milliseconds; ten seconds means it is stuck.
constexpr uint64_t kLockTimeoutMs = 10000;

XmlObject NewEntry(size_t index, const std::string& mac, const std::string& system) {
  XmlObject entry;
  entry.name = kEntryName;
  entry.SetAttribute("Index", std::to_string(index));
  entry.SetAttribute("MAC", mac);
  if (!system.empty()) entry.SetAttribute("System", system);
  return entry;
}

void SaveRegister(const XmlObject& document, const std::string& path) {
  if (!ReplaceXmlFile(document, path)) {
    throw MdaError("Could not write the duplicate MAC address register", path, "");
  }
}

// The verdict on `mac` for `system` from the entries already recorded. An empty system counts
// equal entries only, as registers always did; an empty System attribute counts as none.
MacRecordOutcome Decide(const std::vector<XmlObject*>& entries, const std::string& mac,
                        const std::string& system) {
  int withoutSystem = 0;
  bool ours = false;
  for (const XmlObject* entry : entries) {
    if (entry->GetAttribute("MAC") != mac) continue;
    const std::string recordedBy = system.empty() ? "" : entry->GetAttribute("System");
    if (recordedBy.empty()) {
      ++withoutSystem;
    } else if (recordedBy == system) {
      ours = true;
    } else {
      return MacRecordOutcome::kDuplicate;
    }
  }
  if (withoutSystem >= 2) return MacRecordOutcome::kDuplicate;
  if (ours || withoutSystem == 1) return MacRecordOutcome::kKnown;
  return MacRecordOutcome::kRecorded;
}

}  // namespace

MacRecordOutcome XmlMacRegister::Record(const std::string& mac, const std::string& system,
                                        const std::function<bool()>& /*cancelRequested*/) {
  // Stations often share one register through a link: the lock and the replacement belong
  // beside the shared file, or each station would lock and write a copy of its own.
  const SharedFilePath resolved = ResolveSharedFile(kRegisterPath);
  if (resolved.path.empty()) {
    throw MdaError("Could not read the duplicate MAC address register",
                   std::string(kRegisterPath) + " " + resolved.error, "");
  }
  const std::string& registerPath = resolved.path;
  const std::string lockPath = registerPath + kLockSuffix;

  // Held from reading to replacing, so that no other system's entry written in
  // between is lost.
  const ExclusiveFileLock lock(lockPath, kLockTimeoutMs);
  if (!lock.held()) {
    throw MdaError("Could not lock the duplicate MAC address register", lockPath, "");
  }

  XmlObject document;
  bool loaded = false;
  try {
    loaded = document.LoadFile(registerPath);
  } catch (const ParseError& error) {
    // Starting afresh would throw every recorded address away.
    throw MdaError("Invalid xml format", registerPath + ": " + error.what(), "");
  }
  if (!loaded) {
    if (GetFileIdentity(registerPath).exists && !FileExists(registerPath)) {
      // There, but not readable by us: replacing it would lose its entries.
      throw MdaError("Could not read the duplicate MAC address register", registerPath, "");
    }
    XmlObject fresh;
    fresh.name = kRootName;
    fresh.AddChild(NewEntry(1, mac, system));
    SaveRegister(fresh, registerPath);
    return MacRecordOutcome::kRecorded;
  }
  // NameIs answers 0 for a match, as strcmp does: this refuses a root of any other name.
  if (document.NameIs(kRootName) != 0) throw MdaError("Invalid xml format", "", "");

  const MacRecordOutcome outcome = Decide(Select(document, kEntryName), mac, system);
  if (outcome != MacRecordOutcome::kRecorded) return outcome;
  // Numbered after every child, whatever its name: the register's own numbering rule.
  document.AddChild(NewEntry(document.Children().size() + 1, mac, system));
  SaveRegister(document, registerPath);
  return MacRecordOutcome::kRecorded;
}

}  // namespace lanprobe
