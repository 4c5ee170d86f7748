// Writes an XmlObject tree as indented XML text.
#pragma once

#include <ostream>
#include <string>

#include "common/xml_object.h"

namespace lanprobe {

/// The element and its subtree as text: declaration (roots only, version first),
/// instructions, markup indented two spaces per depth, each line ended by "\n".
std::string ToString(const XmlObject& element);
/// Writes ToString(element) to the stream and flushes it.
std::ostream& operator<<(std::ostream& out, const XmlObject& element);

}  // namespace lanprobe
