// The duplicate MAC address register's XML file: reading entries to import, writing an export.
#include "register_xml_file.h"

#include "common/xml_object.h"
#include "common/xml_query.h"
#include "common/xml_writer.h"

namespace lanprobe::cli {
namespace {

// The names dupMacTest reads and writes.
constexpr const char* kRootName = "DUPMACAddressList";
constexpr const char* kEntryName = "MACAddress";

// The parser's report ends with the element it had read so far, which for a large register is
// most of the file: the operator needs where and what, not the entries.
std::string FirstLineOf(const std::string& report) {
  constexpr size_t kMaxLength = 200;
  std::string line = report.substr(0, report.find('\n'));
  if (line.size() > kMaxLength) line = line.substr(0, kMaxLength) + "...";
  return line;
}

}  // namespace

bool ReadRegisterEntries(std::string_view text, std::vector<RegisterEntry>& entries,
                         std::string& error) {
  XmlObject document;
  try {
    document = XmlObject(text);
  } catch (const ParseError& parse) {
    error = FirstLineOf(parse.what());
    return false;
  }
  // NameIs answers 0 for a match, as strcmp does.
  if (document.NameIs(kRootName) != 0) {
    error = "the root element is <" + document.name + ">, not <" + kRootName + ">";
    return false;
  }
  entries.clear();
  for (const XmlObject* entry : Select(document, kEntryName)) {
    entries.push_back(RegisterEntry{entry->GetAttribute("MAC"), entry->GetAttribute("System")});
  }
  return true;
}

void RegisterXmlWriter::Add(const IndexedRegisterEntry& entry) {
  std::string line;
  if (!opened_) {
    line = std::string("<") + kRootName + ">\n";
    opened_ = true;
  }
  line += std::string("  <") + kEntryName + " Index=\"" + std::to_string(entry.index) +
          "\" MAC=\"" + EscapeAttributeValue(entry.mac) + "\"";
  if (!entry.system.empty()) line += " System=\"" + EscapeAttributeValue(entry.system) + "\"";
  line += "/>\n";
  sink_(line);
}

void RegisterXmlWriter::Finish() {
  sink_(opened_ ? std::string("</") + kRootName + ">\n" : std::string("<") + kRootName + "/>\n");
}

}  // namespace lanprobe::cli
