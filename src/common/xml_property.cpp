// The "property" and "TextItem" elements that replies are built from.
#include <locale>
#include <sstream>
#include <string>
#include <utility>

#include "common/text_helpers.h"
#include "common/xml_query.h"

namespace lanprobe {

namespace {

// Maps a flag to the attribute that AddProperty sets to "1"; kPropertyPlain falls through to
// nullptr, so a plain property gets no flag attribute at all.
const char* FlagAttribute(PropertyFlag flag) {
  switch (flag) {
    case kPropertyLogical:
      return "logical";
    case kPropertyTechDetail:
      return "techDetail";
    case kPropertyHexData:
      return "hexData";
    case kPropertyPlain:
      break;
  }
  return nullptr;
}

// Six significant digits, as a default-formatted stream writes; the classic
// locale keeps the decimal point a point whatever the host process chose.
std::string FormatFloat(float value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

}  // namespace

// Every other overload turns its value into text and forwards here. The element receives name,
// caption and value in that order, then at most one flag attribute, and is moved into `parent` as
// its last child.
void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption,
                 std::string_view value, PropertyFlag flag) {
  XmlObject property;
  property.name = "property";
  property.SetAttribute("name", name);
  property.SetAttribute("caption", caption);
  property.SetAttribute("value", value);
  if (const char* flagName = FlagAttribute(flag)) property.SetAttribute(flagName, "1");
  parent.AddChild(std::move(property));
}

void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption,
                 const char* value, PropertyFlag flag) {
  // A null pointer is written as an empty value attribute rather than being dereferenced.
  AddProperty(parent, name, caption, std::string_view(value != nullptr ? value : ""), flag);
}

void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption, int32_t value,
                 PropertyFlag flag) {
  AddProperty(parent, name, caption, std::string_view(std::to_string(value)), flag);
}

void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption, uint8_t value,
                 PropertyFlag flag) {
  // A number, never the character with that code.
  AddProperty(parent, name, caption, std::string_view(std::to_string(unsigned{value})), flag);
}

void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption, uint32_t value,
                 PropertyFlag flag) {
  AddProperty(parent, name, caption, std::string_view(std::to_string(value)), flag);
}

void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption,
                 unsigned long value, PropertyFlag flag) {
  AddProperty(parent, name, caption, std::string_view(std::to_string(value)), flag);
}

void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption,
                 unsigned long long value, PropertyFlag flag) {
  AddProperty(parent, name, caption, std::string_view(std::to_string(value)), flag);
}

// FormatFloat gives "3.14159" for 3.14159265f and "1e+07" for 1e7f, since it keeps six significant
// digits.
void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption, float value,
                 PropertyFlag flag) {
  AddProperty(parent, name, caption, std::string_view(FormatFloat(value)), flag);
}

// Searches the direct children in order and answers the first matching property whose value is
// non-empty. A match with an empty or missing value is skipped, so a later duplicate can still
// answer. The result is an empty string when nothing qualifies.
std::string GetPropertyValue(const XmlObject& element, std::string_view name) {
  for (const XmlObject& child : element.Children()) {
    if (child.NameIs("property") != 0) continue;
    const XmlAttribute* key = child.FindAttribute("name");
    // A property without a name attribute compares as empty text. Such a property is matched only
    // when `name` is empty, and the comparison ignores case.
    if (comparenocase(key != nullptr ? std::string_view(key->value) : "", name) != 0) continue;
    const XmlAttribute* value = child.FindAttribute("value");
    if (value != nullptr && !value->value.empty()) return value->value;
  }
  return {};
}

// Unlike AddProperty, this returns the element detached, so the caller has to add it to a parent
// itself.
XmlObject MakeTextItem(std::string_view name, std::string_view caption,
                       std::string_view description) {
  XmlObject item;
  item.name = "TextItem";
  item.SetAttribute("name", name);
  item.SetAttribute("caption", caption);
  item.SetAttribute("description", description);
  return item;
}

}  // namespace lanprobe
