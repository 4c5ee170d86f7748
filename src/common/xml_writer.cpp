// Writes an XmlObject tree as indented XML text into one string or buffer.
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

// Every writer below appends to `Out`: std::string, or the text buffer that
// files are written from.

// Appends the text in runs between the few bytes that need replacing.
template <class Out>
void AppendEscaped(Out& out, std::string_view text, const EscapeTable& escapes) {
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string_view replacement = escapes[static_cast<unsigned char>(text[i])];
    if (replacement.empty()) continue;
    out.append(text.data() + runStart, i - runStart);
    out.append(replacement.data(), replacement.size());
    runStart = i + 1;
  }
  out.append(text.data() + runStart, text.size() - runStart);
}

template <class Out>
void AppendText(Out& out, std::string_view text) {
  out.append(text.data(), text.size());
}

template <class Out>
void AppendAttribute(Out& out, const XmlAttribute& attribute) {
  if (attribute.name.empty()) return;
  out.push_back(' ');
  AppendText(out, attribute.name);
  AppendText(out, "=\"");
  AppendEscaped(out, attribute.value, kAttributeEscapes);
  out.push_back('"');
}

template <class Out>
void AppendIndent(Out& out, const XmlObject& element) {
  out.append(static_cast<size_t>(element.Depth()) * 2, ' ');
}

// `version` goes first. When it is not already first, its value is looked up
// ignoring case and every version entry is dropped from its old place; the
// element itself is left as it is.
template <class Out>
void AppendDeclaration(Out& out, const XmlObject& element) {
  const std::span<const XmlAttribute> declaration = element.Declaration();
  AppendText(out, "<?xml");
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
  AppendText(out, "?>\n");
}

// Recursion follows the tree's depth, which the parser bounds.
template <class Out>
void AppendElement(Out& out, const XmlObject& element) {
  for (const std::string& instruction : element.Instructions()) {
    if (instruction.empty()) continue;
    AppendIndent(out, element);
    AppendText(out, instruction);
    out.push_back('\n');
  }
  const bool named = !element.name.empty();
  const auto children = element.Children();
  if (named) {
    AppendIndent(out, element);
    out.push_back('<');
    AppendText(out, element.name);
    for (const XmlAttribute& attribute : element.Attributes()) AppendAttribute(out, attribute);
    if (children.empty() && element.value.empty()) {
      AppendText(out, "/>\n");
      return;
    }
    out.push_back('>');
  }
  AppendEscaped(out, element.value, kTextEscapes);
  if (named && !children.empty() && element.value.empty()) out.push_back('\n');
  for (const XmlObject& child : children) AppendElement(out, child);
  if (named) {
    if (!children.empty()) AppendIndent(out, element);
    AppendText(out, "</");
    AppendText(out, element.name);
    AppendText(out, ">\n");
  }
}

template <class Out>
void AppendDocument(Out& out, const XmlObject& element) {
  if (element.Parent() == nullptr && !element.Declaration().empty()) {
    AppendDeclaration(out, element);
  }
  AppendElement(out, element);
}

}  // namespace

std::string ToString(const XmlObject& element) {
  // One allocation covers a typical reply; large documents grow geometrically.
  // A sizing pre-pass over the tree measured slower on a million-entry
  // register, since it touches every node twice.
  constexpr size_t kInitialCapacity = 4096;
  std::string out;
  out.reserve(kInitialCapacity);
  AppendDocument(out, element);
  return out;
}

void WriteText(XmlTextBuffer& out, const XmlObject& element) {
  AppendDocument(out, element);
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
