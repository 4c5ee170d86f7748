// Writing a declared parameter's catalog element, and reading it from a request.
#include "framework/parameter_spec.h"

#include "common/translation.h"

namespace lanprobe {
namespace {

// Values outside the three enumerators fall out of the switch and get the empty type name.
const char* TypeName(ParameterType type) {
  switch (type) {
    case ParameterType::kInt:
      return "int";
    case ParameterType::kBool:
      return "bool";
    case ParameterType::kString:
      return "string";
  }
  return "";
}

// Both bounds are written as signed decimal text, so a spec with min -5 and max 5 gets min="-5"
// and max="5".
void SetRange(XmlObject& element, const ParameterSpec& spec) {
  element.SetAttribute("min", std::to_string(spec.min));
  element.SetAttribute("max", std::to_string(spec.max));
}

// At most one of the three range checks matches, so min and max appear once or, for kNone, not at
// all. A null defaultValue leaves the attribute out entirely.
XmlObject ElementWith(const ParameterSpec& spec, const char* defaultValue) {
  XmlObject element;
  element.name = "parameter";
  element.SetAttribute("name", spec.name);
  element.SetAttribute("caption", Translate(spec.caption));
  element.SetAttribute("description", Translate(spec.description));
  if (spec.range == RangePlace::kBeforeType) SetRange(element, spec);
  element.SetAttribute("type", TypeName(spec.type));
  if (spec.range == RangePlace::kAfterType) SetRange(element, spec);
  if (defaultValue != nullptr) element.SetAttribute("defaultValue", defaultValue);
  if (spec.range == RangePlace::kAfterDefault) SetRange(element, spec);
  return element;
}

}  // namespace

XmlObject ParameterSpec::Element() const {
  return ElementWith(*this, defaultValue);
}

// `text` is a null-terminated copy of the run-time default, and it lives until ElementWith
// returns.
XmlObject ParameterSpec::Element(std::string_view runTimeDefault) const {
  const std::string text(runTimeDefault);
  return ElementWith(*this, text.c_str());
}

// A spec without a default reads a missing attribute as the empty string.
std::string ParameterSpec::Read(const XmlObject& request) const {
  return request.GetAttribute(name, defaultValue != nullptr ? defaultValue : "");
}

}  // namespace lanprobe
