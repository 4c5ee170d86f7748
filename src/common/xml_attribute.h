// One attribute of an XML element: its name as written and its decoded value.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "common/persistent.h"

namespace lanprobe {

class XmlAttribute final : public Persistent {
 public:
  XmlAttribute() = default;
  XmlAttribute(std::string name, std::string value);

  std::string name;   ///< as written
  std::string value;  ///< decoded (entities replaced)

  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "XmlAttribute"; }
  std::unique_ptr<Persistent> Clone() const override;
};

// Inline: large documents create and move millions of attributes.
inline XmlAttribute::XmlAttribute(std::string attributeName, std::string attributeValue)
    : name(std::move(attributeName)), value(std::move(attributeValue)) {}

}  // namespace lanprobe
