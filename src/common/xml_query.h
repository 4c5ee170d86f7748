// Path and filter queries over an XmlObject tree, and the property/TextItem helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml_object.h"

namespace lanprobe {

/// Elements reached by `path` ("a/b[@x='1']/c", "." and ".." steps) whose last
/// step matches `filter`. Raises ParseError for a filter that is not attribute syntax.
std::vector<XmlObject*> Select(XmlObject& element, std::string_view path,
                               std::string_view filter = {});
std::vector<const XmlObject*> Select(const XmlObject& element, std::string_view path,
                                     std::string_view filter = {});
XmlObject* SelectFirst(XmlObject& element, std::string_view path, std::string_view filter = {});
const XmlObject* SelectFirst(const XmlObject& element, std::string_view path,
                             std::string_view filter = {});
/// "a/@x" answers an attribute, "a/b" the text of a child; `fallback` when absent.
std::string GetValue(const XmlObject& element, std::string_view path,
                     std::string_view fallback = {});
/// Whether the element satisfies every term of the filter ("@id='3' $name='x'" ...).
bool Matches(const XmlObject& element, std::string_view filter);

/// Flags of AddProperty: 1 logical, 3 techDetail, 4 hexData; others add nothing.
enum PropertyFlag : int {
  kPropertyPlain = 0,
  kPropertyLogical = 1,
  kPropertyTechDetail = 3,
  kPropertyHexData = 4,
};

void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption,
                 std::string_view value, PropertyFlag flag = kPropertyPlain);
void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption,
                 const char* value, PropertyFlag flag = kPropertyPlain);
void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption, int32_t value,
                 PropertyFlag flag = kPropertyPlain);
void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption, uint8_t value,
                 PropertyFlag flag = kPropertyPlain);
void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption, uint32_t value,
                 PropertyFlag flag = kPropertyPlain);
void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption,
                 unsigned long value, PropertyFlag flag = kPropertyPlain);
void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption,
                 unsigned long long value, PropertyFlag flag = kPropertyPlain);
void AddProperty(XmlObject& parent, std::string_view name, std::string_view caption, float value,
                 PropertyFlag flag = kPropertyPlain);

/// The first non-empty `value` of a `property` child named `name`, or "".
std::string GetPropertyValue(const XmlObject& element, std::string_view name);

XmlObject MakeTextItem(std::string_view name, std::string_view caption,
                       std::string_view description);

}  // namespace lanprobe
