// The process-wide PCI summary document and its location index.
#include "tc/network/pci_summary.h"

#include <map>
#include <utility>

#include "common/xml_query.h"

namespace lanprobe {
namespace {

struct IndexedSummary {
  XmlObject document;
  // (bus, device) -> positions of its structures among the document's children.
  std::map<std::pair<std::string, std::string>, std::vector<size_t>> byLocation;
};

IndexedSummary& Summary() {
  static IndexedSummary summary;
  return summary;
}

}  // namespace

const XmlObject& PciSummaryDocument() {
  return Summary().document;
}

void SetPciSummaryDocument(XmlObject document) {
  IndexedSummary& summary = Summary();
  summary.document = std::move(document);
  summary.byLocation.clear();
  const auto children = summary.document.Children();
  for (size_t i = 0; i < children.size(); ++i) {
    const XmlObject& structure = children[i];
    if (structure.NameIs("structure") != 0) continue;
    summary.byLocation[{GetPropertyValue(structure, "bus"), GetPropertyValue(structure, "device")}]
        .push_back(i);
  }
}

std::vector<const XmlObject*> PciStructuresAt(const std::string& bus, const std::string& device) {
  const IndexedSummary& summary = Summary();
  std::vector<const XmlObject*> structures;
  const auto found = summary.byLocation.find({bus, device});
  if (found == summary.byLocation.end()) return structures;
  const auto children = summary.document.Children();
  for (size_t i : found->second) structures.push_back(&children[i]);
  return structures;
}

const XmlObject* FindPciFunction(const std::string& bus, const std::string& device,
                                 const std::string& function) {
  for (const XmlObject* structure : PciStructuresAt(bus, device)) {
    if (GetPropertyValue(*structure, "function") == function) return structure;
  }
  return nullptr;
}

}  // namespace lanprobe
