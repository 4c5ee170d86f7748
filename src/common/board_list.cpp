// Board names and attributes by PCI ids, from the board lists and the PCI summary.
#include "common/board_list.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "common/debug_log.h"
#include "common/file_identity.h"
#include "common/hardware_access.h"
#include "common/hardware_summary.h"
#include "common/mutex.h"
#include "common/sysroot.h"
#include "common/xml_object.h"
#include "common/xml_query.h"

namespace lanprobe {
namespace {

constexpr unsigned kListLockTimeoutMs = 9999;

// One board list kind: its candidate files in order and the last reading.
struct BoardList {
  std::array<const char*, 2> candidates;  // the first is read under the sysroot
  Mutex mutex;
  XmlObject element;
  bool loaded = false;
  std::array<std::string, 2> paths;
  std::array<FileIdentity, 2> identities;
};

BoardList g_allBoards{{"/velmor/utils/allboards.xml", "./allboards.xml"}, {}, {}, false, {}, {}};
BoardList g_pciBoards{{"/velmor/utils/pciboards.xml", "./pciboards.xml"}, {}, {}, false, {}, {}};
std::atomic<uint64_t> g_parseCount{0};
std::atomic<PciSummarySource> g_summarySource{&GetPCISummary};

std::array<std::string, 2> CandidatePaths(const BoardList& list) {
  return {SysrootPath(list.candidates[0]), list.candidates[1]};
}

// The first candidate whose root is SSBoardList, or an empty element.
void ReadList(const std::array<std::string, 2>& paths, XmlObject& element) {
  element.Clear();
  for (const std::string& path : paths) {
    const bool read = element.LoadFile(path);
    if (read) ++g_parseCount;
    if (read && element.name == "SSBoardList") return;
    element.Clear();
  }
}

// Both candidates are watched: a first candidate that appears or changes can
// take the place of the second.
bool Unchanged(const BoardList& list, const std::array<std::string, 2>& paths,
               const std::array<FileIdentity, 2>& identities) {
  return list.loaded && list.paths == paths && list.identities == identities;
}

std::string QueryOne(const XmlObject& element, std::string_view attribute, uint16_t vendor,
                     uint16_t device, uint16_t subVendor, uint16_t subsystem) {
  const std::string name(attribute);
  char path[64];
  std::snprintf(path, sizeof path, "PCI/dev[@id='%04X%04X%04X%04X']/", vendor, device, subVendor,
                subsystem);
  std::string value = GetValue(element, path + name);
  if (!value.empty()) return value;
  std::snprintf(path, sizeof path, "PCI/dev[@id='%04X%04X']/", vendor, device);
  return GetValue(element, path + name);
}

std::string QueryList(BoardList& list, std::string_view attribute, uint16_t vendor, uint16_t device,
                      uint16_t subVendor, uint16_t subsystem) {
  MutexLock lock(list.mutex, kListLockTimeoutMs, __LINE__);
  const std::array<std::string, 2> paths = CandidatePaths(list);
  if (!lock.Obtained()) {
    // Someone holds the shared copy too long: read a private one rather than race.
    XmlObject element;
    ReadList(paths, element);
    return QueryOne(element, attribute, vendor, device, subVendor, subsystem);
  }
  const std::array<FileIdentity, 2> identities = {GetFileIdentity(paths[0]),
                                                  GetFileIdentity(paths[1])};
  if (!Unchanged(list, paths, identities)) {
    list.loaded = false;
    ReadList(paths, list.element);  // a ParseError leaves the list to be read again
    list.paths = paths;
    list.identities = identities;
    list.loaded = true;
  }
  return QueryOne(list.element, attribute, vendor, device, subVendor, subsystem);
}

uint32_t HexValue(const std::string& text) {
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// The description of the first PCI summary entry with these ids; the subsystem
// ids count only when `withSubsystem`.
bool NameFromPciSummary(std::string& name, bool withSubsystem, uint16_t vendor, uint16_t device,
                        uint16_t subVendor, uint16_t subsystem, const XmlObject* known) {
  if (!DriverAvailable()) return false;
  XmlObject fetched;
  if (known == nullptr) {
    try {
      fetched = XmlObject(g_summarySource.load()());
    } catch (const std::exception& error) {
      // A missing or broken summary library only costs this source of names.
      DebugPrint("GetBoardName: no PCI summary: %s\n", error.what());
      return false;
    }
  }
  const XmlObject& summary = known != nullptr ? *known : fetched;
  for (const XmlObject& entry : summary.Children()) {
    if (HexValue(GetPropertyValue(entry, "vendorID")) != vendor) continue;
    if (HexValue(GetPropertyValue(entry, "deviceID")) != device) continue;
    if (withSubsystem) {
      if (HexValue(GetPropertyValue(entry, "subVendorID")) != subVendor) continue;
      if (HexValue(GetPropertyValue(entry, "subsystemID")) != subsystem) continue;
    }
    name = entry.GetAttribute("description");
    return !name.empty();
  }
  return false;
}

bool AnswerIfFound(std::string&& found, std::string& out) {
  if (found.empty()) return false;
  out = std::move(found);
  return true;
}

}  // namespace

bool GetBoardAttribute(std::string_view attribute, std::string& value, uint16_t vendor,
                       uint16_t device, uint16_t subVendor, uint16_t subsystem) {
  value.clear();
  return AnswerIfFound(QueryList(g_allBoards, attribute, vendor, device, subVendor, subsystem),
                       value) ||
         AnswerIfFound(QueryList(g_pciBoards, attribute, vendor, device, subVendor, subsystem),
                       value);
}

bool GetBoardName(std::string& name, uint16_t vendor, uint16_t device, uint16_t subVendor,
                  uint16_t subsystem, const XmlObject* summary) {
  name.clear();
  if (AnswerIfFound(QueryList(g_allBoards, "name", vendor, device, subVendor, subsystem), name) ||
      NameFromPciSummary(name, true, vendor, device, subVendor, subsystem, summary) ||
      AnswerIfFound(QueryList(g_pciBoards, "name", vendor, device, subVendor, subsystem), name) ||
      AnswerIfFound(QueryList(g_allBoards, "name", vendor, device, 0, 0), name) ||
      NameFromPciSummary(name, false, vendor, device, 0, 0, summary) ||
      AnswerIfFound(QueryList(g_pciBoards, "name", vendor, device, 0, 0), name)) {
    return true;
  }
  name.clear();
  return false;
}

uint64_t BoardListParseCountForTesting() {
  return g_parseCount.load();
}

void SetPciSummarySourceForTesting(PciSummarySource source) {
  g_summarySource = source != nullptr ? source : &GetPCISummary;
}

void ResetBoardListsForTesting() {
  for (BoardList* list : {&g_allBoards, &g_pciBoards}) {
    MutexLock lock(list->mutex, kListLockTimeoutMs, __LINE__);
    list->loaded = false;
    list->element.Clear();
  }
}

}  // namespace lanprobe
