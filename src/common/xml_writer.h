// Writes an XmlObject tree as indented XML text.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "common/xml_object.h"
#include "common/xml_text_buffer.h"

namespace lanprobe {

/// The element and its subtree as text: declaration (roots only, version first),
/// instructions, markup indented two spaces per depth, each line ended by "\n".
std::string ToString(const XmlObject& element);
/// Appends ToString(element) to `out`, without the copies of a growing string.
void WriteText(XmlTextBuffer& out, const XmlObject& element);
/// Writes ToString(element) to the stream and flushes it.
std::ostream& operator<<(std::ostream& out, const XmlObject& element);
/// The text as written between an attribute's double quotes: &, <, >, " and the tab,
/// line feed and carriage return as entities, so that parsing gives the text back.
std::string EscapeAttributeValue(std::string_view text);

}  // namespace lanprobe
