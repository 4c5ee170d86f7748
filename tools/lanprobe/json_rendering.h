// JSON form of a reply: a faithful, generic mapping of the XML tree.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "common/xml_object.h"

namespace lanprobe::cli {

/// Every element becomes {"name": element name, "attributes": {name: value, ...} in
/// document order, "text": the element's text, "children": [elements]}.
nlohmann::ordered_json XmlToJson(const XmlObject& element);
/// The reply text as indented JSON (with a line end); an empty reply is `null`.
/// Raises ParseError when the reply is not XML.
std::string ReplyToJson(const std::string& reply);

}  // namespace lanprobe::cli
