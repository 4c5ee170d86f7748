// Test parameters: the common part of every parameter, text parameters and the
// list through which a test publishes its parameters and fills them from a request.
#include "framework/parameter.h"

#include <algorithm>
#include <typeinfo>
#include <utility>

#include "common/object_stream.h"
#include "common/persistence_factory.h"

namespace lanprobe {

namespace {
const PersistentRegistrar<StringParameter> kStringParameterRegistrar;
const PersistentRegistrar<ParameterList> kParameterListRegistrar;
}  // namespace

XmlObject ParameterElement(std::initializer_list<std::pair<const char*, std::string>> attributes) {
  XmlObject element;
  element.name = "parameter";
  for (const auto& [name, value] : attributes) element.SetAttribute(name, value);
  return element;
}

// --- Parameter ---

Parameter::Parameter(std::string name, std::string caption, std::string description)
    : name_(std::move(name)), caption_(std::move(caption)), description_(std::move(description)) {}

XmlObject Parameter::catalogEntry() const {
  return ParameterElement({{"name", name_},
                           {"caption", caption_},
                           {"description", description_},
                           {"type", typeName()},
                           {"defaultValue", defaultText()}});
}

void Parameter::setTexts(std::string name, std::string caption, std::string description) {
  name_ = std::move(name);
  caption_ = std::move(caption);
  description_ = std::move(description);
}

void Parameter::Serialize(ptstream& stream) {
  stream.Transfer(name_);
  stream.Transfer(caption_);
  stream.Transfer(description_);
}

// --- StringParameter ---

StringParameter::StringParameter(std::string name, std::string caption, std::string description,
                                 std::string defaultValue)
    : Parameter(std::move(name), std::move(caption), std::move(description)),
      default_(std::move(defaultValue)),
      value_(default_) {}

void StringParameter::setValue(const std::string& text) {
  value_ = text.empty() ? default_ : text;
}

void StringParameter::Serialize(ptstream& stream) {
  Parameter::Serialize(stream);
  stream.Transfer(default_);
  stream.Transfer(value_);
}

Persistent* StringParameter::Assign(const Persistent& other) {
  if (typeid(other) != typeid(*this)) return nullptr;
  *this = static_cast<const StringParameter&>(other);
  return this;
}

std::unique_ptr<Persistent> StringParameter::Clone() const {
  return std::make_unique<StringParameter>(*this);
}

// --- ParameterList ---

void ParameterList::add(Parameter* parameter) {
  // A test declares its parameters again before every run.
  if (parameter == nullptr) return;
  if (std::find(parameters_.begin(), parameters_.end(), parameter) != parameters_.end()) return;
  parameters_.push_back(parameter);
}

void ParameterList::catalog(XmlObject& testElement) const {
  for (const Parameter* parameter : parameters_) testElement.AddChild(parameter->catalogEntry());
}

void ParameterList::apply(const XmlObject& request) const {
  for (Parameter* parameter : parameters_) {
    parameter->setValue(request.GetAttribute(parameter->name()));
  }
}

void ParameterList::Serialize(ptstream& stream) {
  // Links to the parameters, which their test owns. A list read back stays empty:
  // what the stream restored dies with it, and the test declares its parameters
  // again before it runs.
  uint64_t count = stream.IsWriting() ? parameters_.size() : 0;
  stream.TransferCount(count);
  if (stream.IsWriting()) {
    for (Parameter*& parameter : parameters_) stream.TransferLink(parameter);
    return;
  }
  parameters_.clear();
  for (uint64_t i = 0; i < count; ++i) {
    Parameter* ignored = nullptr;
    stream.TransferLink(ignored);
  }
}

Persistent* ParameterList::Assign(const Persistent& other) {
  if (typeid(other) != typeid(*this)) return nullptr;
  parameters_ = static_cast<const ParameterList&>(other).parameters_;
  return this;
}

std::unique_ptr<Persistent> ParameterList::Clone() const {
  return std::make_unique<ParameterList>(*this);
}

}  // namespace lanprobe
