// The last hardware summary of the machine's PCI functions, kept process-wide and indexed by
// PCI location, so that describing each of many adapters does not scan the whole summary.
#pragma once

#include <string>
#include <vector>

#include "common/xml_object.h"

namespace lanprobe {

/// The summary that device identification fetched last (or a restored component saved).
const XmlObject& PciSummaryDocument();

/// Replaces the summary and indexes it.
void SetPciSummaryDocument(XmlObject document);

/// The summary's structures at bus/device (decimal strings, as the summary writes them),
/// every function, in the summary's order.
std::vector<const XmlObject*> PciStructuresAt(const std::string& bus, const std::string& device);

/// The structure of the function at bus/device/function; null when the summary has none.
const XmlObject* FindPciFunction(const std::string& bus, const std::string& device,
                                 const std::string& function);

}  // namespace lanprobe
