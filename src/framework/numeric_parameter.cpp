// Integer test parameters: an expression typed by the operator, checked against a range.
#include <string>
#include <typeinfo>
#include <utility>

#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/persistence_factory.h"
#include "common/translation.h"
#include "framework/parameter.h"
#include "framework/parameter_expression.h"

namespace lanprobe {

namespace {
const PersistentRegistrar<NumericParameter<int>> kNumericParameterRegistrar;
}  // namespace

NumericParameter<int>::NumericParameter(std::string name, std::string caption,
                                        std::string description, int defaultValue, int min, int max)
    : Parameter(std::move(name), std::move(caption), std::move(description)),
      value_(defaultValue),
      default_(defaultValue),
      min_(min),
      max_(max),
      defaultText_(std::to_string(defaultValue)) {}

NumericParameter<int>::NumericParameter(const ParameterSpec& spec)
    : NumericParameter(spec.name, Translate(spec.caption), Translate(spec.description),
                       spec.DefaultNumber(), spec.min, spec.max) {}

XmlObject NumericParameter<int>::catalogEntry() const {
  XmlObject element = Parameter::catalogEntry();
  // These come after the base attributes, so min and max follow defaultValue in the element.
  element.SetAttribute("min", std::to_string(min_));
  element.SetAttribute("max", std::to_string(max_));
  return element;
}

int NumericParameter<int>::evaluate(const std::string& text) const {
  return EvaluateParameterExpression(text, min_, max_);
}

void NumericParameter<int>::setValue(const std::string& text) {
  // An empty text restores the default without any range check.
  if (text.empty()) {
    value_ = default_;
    return;
  }
  const int result = evaluate(text);
  // 0 is also what any text that is not a number evaluates to, so only "0" means it.
  // With min equal to max (or above it) only the lower bound applies.
  if ((result == 0 && text != "0") || result < min_ || (min_ < max_ && result > max_)) {
    // The message repeats the operator's text. value_ keeps its previous value when this is
    // thrown.
    throw FrontendError(kParameterRangeCaption,
                        "You entered " + text + ", please enter a value between " +
                            std::to_string(min_) + " and " + std::to_string(max_));
  }
  value_ = result;
}

void NumericParameter<int>::Serialize(ptstream& stream) {
  Parameter::Serialize(stream);
  stream.Transfer(value_);
  stream.Transfer(default_);
  stream.Transfer(min_);
  stream.Transfer(max_);
  stream.Transfer(defaultText_);
}

Persistent* NumericParameter<int>::Assign(const Persistent& other) {
  // An exact typeid match is required, so an object of a derived type is refused with nullptr.
  if (typeid(other) != typeid(*this)) return nullptr;
  *this = static_cast<const NumericParameter<int>&>(other);
  return this;
}

std::unique_ptr<Persistent> NumericParameter<int>::Clone() const {
  return std::make_unique<NumericParameter<int>>(*this);
}

}  // namespace lanprobe
