// Writes an XmlObject tree as indented XML text into one string or buffer.
#include "common/xml_writer.h"

#include <array>
#include <cstring>
#include <string_view>

#include "common/text_helpers.h"
#include "common/xml_escape.h"

namespace lanprobe {

namespace {

// Attribute values also escape the double quote that delimits them; texts keep
// quotes as they stand. Apostrophes are never escaped. Tab, line feed and carriage
// return are written as references so that parsing gives them back.
constexpr XmlEscapes MakeEscapes(bool quote) {
  XmlEscapes escapes = MarkupEscapes();
  escapes.Replace('\t', "&#09;").Replace('\n', "&#10;").Replace('\r', "&#13;");
  if (quote) escapes.Replace('"', "&quot;");
  return escapes;
}

constexpr XmlEscapes kAttributeEscapes = MakeEscapes(true);
constexpr XmlEscapes kTextEscapes = MakeEscapes(false);

// A replacement is never longer than this.
constexpr size_t kLongestEscape = 6;
static_assert(kAttributeEscapes.Longest() <= kLongestEscape &&
              kTextEscapes.Longest() <= kLongestEscape);

// Every writer below appends to `Out`: std::string, or the text buffer that
// files are written from.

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
  AppendXmlEscaped(out, attribute.value, kAttributeEscapes);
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

// --- leaves written in one piece ---
//
// Most elements of a large document are leaves with a few short attributes. One
// of those is written straight into room reserved for the most it can take,
// rather than append by append, each checking for room on its own.

// Short copies inline: names and values are mostly a few bytes long.
inline char* Put(char* at, std::string_view text) {
  if (text.size() > 16) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
  }
  for (const char c : text) *at++ = c;
  return at;
}

// Room already claimed, written through as the escaping function appends.
struct RoomCursor {
  char* at;
  void append(const char* text, size_t size) { at = Put(at, {text, size}); }
};

inline char* PutEscaped(char* at, std::string_view text, const XmlEscapes& escapes) {
  RoomCursor cursor{at};
  AppendXmlEscaped(cursor, text, escapes);
  return cursor.at;
}

// Room for `bytes` more at the end of the text; Finish sets where the text ends.
inline char* Claim(std::string& out, size_t bytes) {
  const size_t size = out.size();
  out.resize(size + bytes);
  return out.data() + size;
}
inline void Finish(std::string& out, const char* end) {
  out.resize(static_cast<size_t>(end - out.data()));
}
inline char* Claim(XmlTextBuffer& out, size_t bytes) {
  return out.Room(bytes).data();
}
inline void Finish(XmlTextBuffer& out, const char* end) {
  const std::string_view text = out.View();
  out.Commit(static_cast<size_t>(end - (text.data() + text.size())));
}

// The most a leaf's text can take, or 0 when that is too much to reserve at once.
size_t LeafBound(const XmlObject& element) {
  constexpr size_t kLargest = 4096;
  if (element.Depth() > kLargest || element.name.size() > kLargest ||
      element.value.size() > kLargest) {
    return 0;
  }
  size_t bound = static_cast<size_t>(element.Depth()) * 2 + 2 * element.name.size() + 6;
  bound += element.value.size() * kLongestEscape;
  for (const XmlAttribute& attribute : element.Attributes()) {
    if (attribute.name.size() > kLargest || attribute.value.size() > kLargest) return 0;
    bound += attribute.name.size() + attribute.value.size() * kLongestEscape + 4;
    if (bound > kLargest * 4) return 0;
  }
  return bound > kLargest * 4 ? 0 : bound;
}

// As AppendElement writes a named leaf without instructions; false (nothing
// written) when the element is none, or too large for one piece.
template <class Out>
bool AppendLeaf(Out& out, const XmlObject& element) {
  if (element.name.empty() || !element.Children().empty() || !element.Instructions().empty()) {
    return false;
  }
  const size_t bound = LeafBound(element);
  if (bound == 0) return false;
  char* at = Claim(out, bound);
  const size_t indent = static_cast<size_t>(element.Depth()) * 2;
  std::memset(at, ' ', indent);
  at += indent;
  *at++ = '<';
  at = Put(at, element.name);
  for (const XmlAttribute& attribute : element.Attributes()) {
    if (attribute.name.empty()) continue;
    *at++ = ' ';
    at = Put(at, attribute.name);
    *at++ = '=';
    *at++ = '"';
    at = PutEscaped(at, attribute.value, kAttributeEscapes);
    *at++ = '"';
  }
  if (element.value.empty()) {
    at = Put(at, "/>\n");
  } else {
    *at++ = '>';
    at = PutEscaped(at, element.value, kTextEscapes);
    *at++ = '<';
    *at++ = '/';
    at = Put(at, element.name);
    *at++ = '>';
    *at++ = '\n';
  }
  Finish(out, at);
  return true;
}

// Recursion follows the tree's depth, which the parser bounds.
template <class Out>
void AppendElement(Out& out, const XmlObject& element) {
  if (AppendLeaf(out, element)) return;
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
  AppendXmlEscaped(out, element.value, kTextEscapes);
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
  AppendXmlEscaped(escaped, text, kAttributeEscapes);
  return escaped;
}

std::ostream& operator<<(std::ostream& out, const XmlObject& element) {
  const std::string text = ToString(element);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  return out;
}

}  // namespace lanprobe
