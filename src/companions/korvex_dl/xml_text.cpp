// XML text helpers of the hardware-summary library: attribute escaping.
#include "xml_text.h"

#include "common/xml_escape.h"

namespace lanprobe::korvex {

namespace {

// Beyond the markup, the apostrophe too; tab, line feed and carriage return as the references
// the component decodes (it decodes "&#09;" only for the tab). Other control bytes are not
// allowed in an XML document at all, and the component's reader cuts a value at a byte 0xFF:
// dropping them keeps the rest of the text.
constexpr XmlEscapes MakeSummaryEscapes() {
  XmlEscapes escapes = MarkupEscapes();
  escapes.Replace('"', "&quot;").Replace('\'', "&apos;");
  escapes.Replace('\t', "&#09;").Replace('\n', "&#10;").Replace('\r', "&#13;");
  for (char c = 0; c < 0x20; ++c) {
    if (c != '\t' && c != '\n' && c != '\r') escapes.Drop(c);
  }
  escapes.Drop('\xFF');
  return escapes;
}

constexpr XmlEscapes kSummaryEscapes = MakeSummaryEscapes();

}  // namespace

void AppendEscapedAttribute(std::string& out, std::string_view value) {
  AppendXmlEscaped(out, value, kSummaryEscapes);
}

void AppendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendEscapedAttribute(out, value);
  out += '"';
}

}  // namespace lanprobe::korvex
