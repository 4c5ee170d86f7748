// Writes an XmlObject tree as indented XML text into one string.
#include "common/xml_writer.h"

#include <array>
#include <string_view>

#include "common/text_helpers.h"

namespace lanprobe {

namespace {

using EscapeTable = std::array<std::string_view, 256>;

// Attribute values also escape the double quote that delimits them; texts keep
// quotes as they stand. Apostrophes are never escaped.
constexpr EscapeTable MakeEscapeTable(bool quote) {
  EscapeTable table{};
  table['\t'] = "&#09;";
  table['\n'] = "&#10;";
  table['\r'] = "&#13;";
  table['&'] = "&amp;";
  table['<'] = "&lt;";
  table['>'] = "&gt;";
  if (quote) table['"'] = "&quot;";
  return table;
}

constexpr EscapeTable kAttributeEscapes = MakeEscapeTable(true);
constexpr EscapeTable kTextEscapes = MakeEscapeTable(false);

// Appends the text in runs between the few bytes that need replacing.
void AppendEscaped(std::string& out, std::string_view text, const EscapeTable& escapes) {
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string_view replacement = escapes[static_cast<unsigned char>(text[i])];
    if (replacement.empty()) continue;
    out.append(text.data() + runStart, i - runStart);
    out.append(replacement);
    runStart = i + 1;
  }
  out.append(text.data() + runStart, text.size() - runStart);
}

void AppendAttribute(std::string& out, const XmlAttribute& attribute) {
  if (attribute.name.empty()) return;
  out += ' ';
  out += attribute.name;
  out += "=\"";
  AppendEscaped(out, attribute.value, kAttributeEscapes);
  out += '"';
}

void AppendIndent(std::string& out, const XmlObject& element) {
  out.append(static_cast<size_t>(element.Depth()) * 2, ' ');
}

// `version` goes first. When it is not already first, its value is looked up
// ignoring case and every version entry is dropped from its old place; the
// element itself is left as it is.
void AppendDeclaration(std::string& out, const XmlObject& element) {
  const std::span<const XmlAttribute> declaration = element.Declaration();
  out += "<?xml";
  if (declaration.front().name == "version") {
    for (const XmlAttribute& entry : declaration) AppendAttribute(out, entry);
  } else {
    std::string_view version = "1.0";
    for (const XmlAttribute& entry : declaration) {
      if (comparenocase(entry.name, "version") == 0) {
        version = entry.value;
        break;
      }
    }
    AppendAttribute(out, XmlAttribute("version", std::string(version)));
    for (const XmlAttribute& entry : declaration) {
      if (comparenocase(entry.name, "version") != 0) AppendAttribute(out, entry);
    }
  }
  out += "?>\n";
}

// Recursion follows the tree's depth, which the parser bounds.
void AppendElement(std::string& out, const XmlObject& element) {
  for (const std::string& instruction : element.Instructions()) {
    if (instruction.empty()) continue;
    AppendIndent(out, element);
    out += instruction;
    out += '\n';
  }
  const bool named = !element.name.empty();
  const auto children = element.Children();
  if (named) {
    AppendIndent(out, element);
    out += '<';
    out += element.name;
    for (const XmlAttribute& attribute : element.Attributes()) AppendAttribute(out, attribute);
    if (children.empty() && element.value.empty()) {
      out += "/>\n";
      return;
    }
    out += '>';
  }
  AppendEscaped(out, element.value, kTextEscapes);
  if (named && !children.empty() && element.value.empty()) out += '\n';
  for (const XmlObject& child : children) AppendElement(out, child);
  if (named) {
    if (!children.empty()) AppendIndent(out, element);
    out += "</";
    out += element.name;
    out += ">\n";
  }
}

}  // namespace

std::string ToString(const XmlObject& element) {
  // One allocation covers a typical reply; large documents grow geometrically.
  // A sizing pre-pass over the tree measured slower on a million-entry
  // register, since it touches every node twice.
  constexpr size_t kInitialCapacity = 4096;
  std::string out;
  out.reserve(kInitialCapacity);
  if (element.Parent() == nullptr && !element.Declaration().empty()) {
    AppendDeclaration(out, element);
  }
  AppendElement(out, element);
  return out;
}

std::string EscapeAttributeValue(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  AppendEscaped(escaped, text, kAttributeEscapes);
  return escaped;
}

std::ostream& operator<<(std::ostream& out, const XmlObject& element) {
  const std::string text = ToString(element);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  return out;
}

}  // namespace lanprobe
