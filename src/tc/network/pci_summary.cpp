// The process-wide PCI summary document and its location index.
#include "tc/network/pci_summary.h"

#include <mutex>

#include "common/xml_query.h"

namespace lanprobe {
namespace {

// Identification replaces the summary while catalogs and other identifications read it:
// readers take a share of the pointer, so a replaced summary lives on until its last
// reader is done. The lock covers only the pointer's copy and swap.
struct CurrentSummary {
  std::mutex lock;
  std::shared_ptr<const PciSummary> summary = std::make_shared<const PciSummary>();
};

CurrentSummary& Current() {
  static CurrentSummary current;
  return current;
}

}  // namespace

PciSummary::PciSummary(XmlObject document) : document_(std::move(document)) {
  const auto children = document_.Children();
  for (size_t i = 0; i < children.size(); ++i) {
    const XmlObject& structure = children[i];
    if (structure.NameIs("structure") != 0) continue;
    byLocation_[{GetPropertyValue(structure, "bus"), GetPropertyValue(structure, "device")}]
        .push_back(i);
  }
}

std::vector<const XmlObject*> PciSummary::structuresAt(const std::string& bus,
                                                       const std::string& device) const {
  std::vector<const XmlObject*> structures;
  const auto found = byLocation_.find({bus, device});
  if (found == byLocation_.end()) return structures;
  const auto children = document_.Children();
  for (size_t i : found->second) structures.push_back(&children[i]);
  return structures;
}

const XmlObject* PciSummary::findFunction(const std::string& bus, const std::string& device,
                                          const std::string& function) const {
  for (const XmlObject* structure : structuresAt(bus, device)) {
    if (GetPropertyValue(*structure, "function") == function) return structure;
  }
  return nullptr;
}

std::shared_ptr<const PciSummary> CurrentPciSummary() {
  CurrentSummary& current = Current();
  std::lock_guard lock(current.lock);
  return current.summary;
}

void SetPciSummaryDocument(XmlObject document) {
  auto replacement = std::make_shared<const PciSummary>(std::move(document));
  CurrentSummary& current = Current();
  std::lock_guard lock(current.lock);
  // The summary replaced is released after the lock, by its last reader.
  current.summary.swap(replacement);
}

PciStructures PciStructuresAt(const std::string& bus, const std::string& device) {
  std::shared_ptr<const PciSummary> summary = CurrentPciSummary();
  std::vector<const XmlObject*> found = summary->structuresAt(bus, device);
  return PciStructures(std::move(summary), std::move(found));
}

}  // namespace lanprobe
