// The duplicate MAC address test: the shared register ./dupmaclist.xml, read,
// extended and replaced under an exclusive lock so that concurrent systems lose no entry.
#include "tc/network/checks/duplicate_mac_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/file_identity.h"
#include "common/file_system.h"
#include "common/mda_error.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "common/xml_query.h"
#include "tc/network/network_device.h"
#include "tc/network/shared_file_update.h"

namespace lanprobe {

namespace {

constexpr const char* kRegisterPath = "./dupmaclist.xml";
constexpr const char* kLockSuffix = ".lock";
constexpr const char* kRootName = "DUPMACAddressList";
constexpr const char* kEntryName = "MACAddress";
constexpr size_t kMacTextLength = 17;
// Another system's update takes milliseconds; ten seconds means it is stuck.
constexpr uint64_t kLockTimeoutMs = 10000;

XmlObject NewEntry(size_t index, const std::string& macAddress) {
  XmlObject entry;
  entry.name = kEntryName;
  entry.SetAttribute("Index", std::to_string(index));
  entry.SetAttribute("MAC", macAddress);
  return entry;
}

void SaveRegister(const XmlObject& document, const std::string& path) {
  if (!ReplaceXmlFile(document, path)) {
    throw MdaError("Could not write the duplicate MAC address register", path, "");
  }
}

}  // namespace

DupMACTest::DupMACTest(NetworkDevice& device) : NetworkTest(&device) {
  setCaption(Translate("Duplicate MAC address test"));
  setDescription(Translate("Verifies the same MAC address is not programmed in multiple system"));
  flags().quick = true;
  flags().complete = true;
}

bool DupMACTest::DoRun(XmlObject& /*request*/) {
  const NetworkDevice* adapter = this->adapter();
  if (adapter == nullptr || adapter->macAddress().size() != kMacTextLength) return true;
  const std::string& macAddress = adapter->macAddress();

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
    fresh.AddChild(NewEntry(1, macAddress));
    SaveRegister(fresh, registerPath);
    return true;
  }
  // NameIs answers 0 for a match, as strcmp does: this refuses a root of any other name.
  if (document.NameIs(kRootName) != 0) throw MdaError("Invalid xml format", "", "");

  const std::vector<XmlObject*> entries = Select(document, kEntryName);
  int equal = 0;
  for (const XmlObject* entry : entries) {
    if (entry->GetAttribute("MAC") != macAddress) continue;
    if (++equal == 2) throw MdaError("Duplicate mac address found", "", "");
  }
  if (equal == 1) return true;
  // Numbered after every child, whatever its name: the register's own numbering rule.
  document.AddChild(NewEntry(document.Children().size() + 1, macAddress));
  SaveRegister(document, registerPath);
  return true;
}

}  // namespace lanprobe
