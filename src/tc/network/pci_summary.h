// The last hardware summary of the machine's PCI functions, kept process-wide and indexed by
// PCI location, so that describing each of many adapters does not scan the whole summary.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/xml_object.h"

namespace lanprobe {

/// One summary with its location index. Never changed once published: a new summary
/// replaces it as a whole, and whoever holds this one keeps reading it undisturbed.
class PciSummary {
 public:
  PciSummary() = default;
  explicit PciSummary(XmlObject document);

  const XmlObject& document() const { return document_; }
  /// The structures at bus/device (decimal strings, as the summary writes them), every
  /// function, in the summary's order.
  std::vector<const XmlObject*> structuresAt(const std::string& bus,
                                             const std::string& device) const;
  /// The structure of the function at bus/device/function; null when the summary has none.
  const XmlObject* findFunction(const std::string& bus, const std::string& device,
                                const std::string& function) const;

 private:
  XmlObject document_;
  // (bus, device) -> positions of its structures among the document's children.
  std::map<std::pair<std::string, std::string>, std::vector<size_t>> byLocation_;
};

/// The summary that device identification fetched last (or a restored component saved).
std::shared_ptr<const PciSummary> CurrentPciSummary();

/// Publishes a new summary in place of the current one.
void SetPciSummaryDocument(XmlObject document);

/// Structures of one summary that keep that summary alive while they are walked.
class PciStructures {
 public:
  PciStructures(std::shared_ptr<const PciSummary> summary, std::vector<const XmlObject*> found)
      : summary_(std::move(summary)), found_(std::move(found)) {}
  auto begin() const { return found_.begin(); }
  auto end() const { return found_.end(); }
  bool empty() const { return found_.empty(); }

 private:
  std::shared_ptr<const PciSummary> summary_;
  std::vector<const XmlObject*> found_;
};

/// The current summary's structures at bus/device, every function, in the summary's order.
PciStructures PciStructuresAt(const std::string& bus, const std::string& device);

}  // namespace lanprobe
