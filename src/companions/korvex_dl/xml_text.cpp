// XML text helpers of the hardware-summary library: attribute escaping.
#include "xml_text.h"

namespace lanprobe::korvex {

void AppendEscapedAttribute(std::string& out, std::string_view value) {
  for (const char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
        out += "&#09;";  // the component decodes this spelling only
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        // Other control bytes are not allowed in an XML document at all, and the component's
        // reader cuts a value at a byte 0xFF: dropping it keeps the rest of the text.
        if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) != 0xFF) {
          out += c;
        }
        break;
    }
  }
}

void AppendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendEscapedAttribute(out, value);
  out += '"';
}

}  // namespace lanprobe::korvex
