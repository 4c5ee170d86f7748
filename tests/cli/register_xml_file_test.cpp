// The XML register as `lanprobe register` reads it for an import and writes it for an export.
#include "register_xml_file.h"

#include <gtest/gtest.h>

#include "common/xml_object.h"
#include "common/xml_writer.h"

namespace lanprobe::cli {
namespace {

// Collects every piece the writer passes to its sink into one string; Finish runs after the last
// Add, so whatever it emits is part of the returned text.
std::string Exported(const std::vector<IndexedRegisterEntry>& entries) {
  std::string text;
  RegisterXmlWriter writer([&text](std::string_view piece) { text += piece; });
  for (const IndexedRegisterEntry& entry : entries) writer.Add(entry);
  writer.Finish();
  return text;
}

// Each register is built a second time as an XmlObject tree and serialised with ToString. The
// streamed export must match that text byte for byte, and reading the export back must give the
// same MACs and systems in the same order.
TEST(RegisterXmlFile, AnExportIsTheTextDupMacTestWritesAndReadsBack) {
  // The cases are an empty register, one entry without a system, and three entries whose last
  // system holds a quote, angle brackets, an ampersand, apostrophes and a tab. The writer's
  // escaping must therefore agree with ToString's.
  const std::vector<std::vector<IndexedRegisterEntry>> registers = {
      {},
      {{1, "00-1A-4B-12-34-56", ""}},
      {{1, "00-1A-4B-12-34-56", "A"},
       {2, "00-1A-4B-12-34-57", ""},
       {3, "00-1A-4B-12-34-58", "quote\" <amp&> 'it'\ttab"}},
  };
  for (const auto& entries : registers) {
    // The entry count (0, 1 or 3) differs for every case, so it is enough to tell failures apart.
    SCOPED_TRACE(entries.size());
    XmlObject document;
    document.name = "DUPMACAddressList";
    for (const IndexedRegisterEntry& entry : entries) {
      XmlObject child;
      child.name = "MACAddress";
      child.SetAttribute("Index", std::to_string(entry.index));
      child.SetAttribute("MAC", entry.mac);
      // An empty system gets no attribute at all, so the writer must leave System off in the same
      // way.
      if (!entry.system.empty()) child.SetAttribute("System", entry.system);
      document.AddChild(child);
    }
    const std::string text = Exported(entries);
    EXPECT_EQ(text, ToString(document));

    // Only mac and system are compared; the index written on export is not checked on the way
    // back.
    std::vector<RegisterEntry> read;
    std::string error;
    ASSERT_TRUE(ReadRegisterEntries(text, read, error)) << error;
    ASSERT_EQ(read.size(), entries.size());
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].mac, entries[i].mac);
      EXPECT_EQ(read[i].system, entries[i].system);
    }
  }
}

// Only MACAddress children are entries, so the Note element is skipped. A MACAddress without MAC,
// or with an empty System, still counts and reads as empty text.
TEST(RegisterXmlFile, OnlyARegistersEntriesAreRead) {
  std::vector<RegisterEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadRegisterEntries(
      "<DUPMACAddressList><MACAddress Index='1' MAC='00-1A-4B-12-34-56'/><Note/>"
      "<MACAddress Index='3'/><MACAddress MAC='00-1A-4B-12-34-56' System=''/>"
      "</DUPMACAddressList>",
      entries, error));
  // Four children give three entries, which shows that Note was not counted.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].mac, "");
  EXPECT_EQ(entries[2].system, "");

  // A wrong root name, a document cut off inside a tag, and text that is not XML must each fail
  // with a non-empty error.
  for (const char* text : {"<MACList><MACAddress MAC='00-1A-4B-12-34-56'/></MACList>",
                           "<DUPMACAddressList><MACAddress", "not xml"}) {
    SCOPED_TRACE(text);
    // Clearing the error first makes the non-empty check prove that this call set the message.
    error.clear();
    EXPECT_FALSE(ReadRegisterEntries(text, entries, error));
    EXPECT_FALSE(error.empty());
  }

  // A large register cut short: the error says where, without echoing its entries.
  std::string cut = "<DUPMACAddressList>\n";
  // Each line is 50 bytes, so the input is about 50,000 bytes with no closing root tag.
  for (int i = 0; i < 1000; ++i) cut += "  <MACAddress Index='1' MAC='00-1A-4B-12-34-56'/>\n";
  EXPECT_FALSE(ReadRegisterEntries(cut, entries, error));
  EXPECT_NE(error.find("Missing end tag"), std::string::npos) << error;
  // The message stays within 203 bytes however long the input is, so it cannot carry the thousand
  // entries back.
  EXPECT_LE(error.size(), 203u);
}

}  // namespace
}  // namespace lanprobe::cli
