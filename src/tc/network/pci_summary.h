// The last hardware summary of the machine's PCI functions, kept process-wide.
#pragma once

#include "common/xml_object.h"

namespace lanprobe {

/// The document itself; written by device identification, read for slots and root ports.
XmlObject& PciSummaryDocument();

}  // namespace lanprobe
