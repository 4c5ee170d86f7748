// Board names and attributes by PCI ids, from allboards.xml and pciboards.xml.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lanprobe {

class XmlObject;

/// The text of child `attribute` of the board entry for the ids: the 16-digit id
/// (vendor, device, subsystem vendor, subsystem) first, then the 8-digit id;
/// allboards.xml first, pciboards.xml when it has nothing. False (and `value`
/// empty) when no list has it. A malformed list raises ParseError.
bool GetBoardAttribute(std::string_view attribute, std::string& value, uint16_t vendor,
                       uint16_t device, uint16_t subVendor, uint16_t subsystem);

/// The board's marketing name: allboards.xml, the PCI summary (when PCI
/// configuration space is readable), pciboards.xml, then the same with the
/// subsystem ids taken as 0. False (and `name` empty) when none has it. A caller
/// that already holds the machine's PCI summary passes it, so that naming many
/// adapters does not rebuild the summary for each.
bool GetBoardName(std::string& name, uint16_t vendor, uint16_t device, uint16_t subVendor,
                  uint16_t subsystem, const XmlObject* summary = nullptr);

/// How often a board list file has been parsed since the process started.
uint64_t BoardListParseCountForTesting();
/// Where the name lookup gets the PCI summary text; nullptr restores GetPCISummary.
using PciSummarySource = std::string (*)();
void SetPciSummarySourceForTesting(PciSummarySource source);
/// Forgets both lists, so the next lookup reads the files again.
void ResetBoardListsForTesting();

}  // namespace lanprobe
