// JSON form of a reply: a faithful, generic mapping of the XML tree.
#include "json_rendering.h"

#include "xml_reply.h"

namespace lanprobe::cli {

nlohmann::ordered_json XmlToJson(const XmlObject& element) {
  nlohmann::ordered_json attributes = nlohmann::ordered_json::object();
  for (const XmlAttribute& attribute : element.Attributes()) {
    attributes[attribute.name] = attribute.value;
  }
  nlohmann::ordered_json children = nlohmann::ordered_json::array();
  // The parser bounds the nesting depth, so this recursion is bounded too.
  for (const XmlObject& child : element.Children()) children.push_back(XmlToJson(child));
  nlohmann::ordered_json object;
  object["name"] = element.name;
  object["attributes"] = std::move(attributes);
  object["text"] = element.value;
  object["children"] = std::move(children);
  return object;
}

std::string ReplyToJson(const std::string& reply) {
  if (Trim(reply).empty()) return "null\n";
  // Replacement characters keep an odd byte from making the whole answer unprintable.
  return XmlToJson(XmlObject(reply)).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

}  // namespace lanprobe::cli
