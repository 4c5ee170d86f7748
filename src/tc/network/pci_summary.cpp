// The process-wide PCI summary document.
#include "tc/network/pci_summary.h"

namespace lanprobe {

XmlObject& PciSummaryDocument() {
  static XmlObject document;
  return document;
}

}  // namespace lanprobe
