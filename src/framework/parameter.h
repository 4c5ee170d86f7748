// Test parameters: settings an operator passes with a runTest request.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/persistent.h"
#include "common/xml_object.h"
#include "framework/parameter_spec.h"

namespace lanprobe {

/// A `parameter` element with exactly these attributes, in this order. The host reads some
/// parameters' attributes in an order of their own, and some parameters are read by the run
/// itself rather than through a parameter object: their tests write the element with this.
XmlObject ParameterElement(std::initializer_list<std::pair<const char*, std::string>> attributes);

class Parameter : public Persistent {
 public:
  Parameter() = default;
  Parameter(std::string name, std::string caption, std::string description);

  /// The `parameter` element: name, caption, description, type, defaultValue (+ subclass).
  virtual XmlObject catalogEntry() const;
  /// Takes the value from request text; empty text means the default.
  virtual void setValue(const std::string& text) = 0;
  virtual void setTexts(std::string name, std::string caption, std::string description);
  virtual std::string defaultText() const = 0;
  virtual std::string typeName() const = 0;

  const std::string& name() const { return name_; }
  const std::string& caption() const { return caption_; }
  const std::string& description() const { return description_; }

  void Serialize(ptstream& stream) override;

 private:
  std::string name_;
  std::string caption_;
  std::string description_;
};

template <class T>
class NumericParameter;

/// An integer setting whose text may be an arithmetic expression ("MAX/2", "(2+3)*4",
/// "1K", "0x10") and whose value must lie within [min, max].
template <>
class NumericParameter<int> : public Parameter {
 public:
  NumericParameter() = default;
  NumericParameter(std::string name, std::string caption, std::string description, int defaultValue,
                   int min, int max);
  /// The declared parameter, its texts translated; its element writes min and max after the
  /// default (RangePlace::kAfterDefault).
  explicit NumericParameter(const ParameterSpec& spec);

  XmlObject catalogEntry() const override;  ///< adds min and max
  void setValue(const std::string& text) override;
  std::string defaultText() const override { return defaultText_; }
  std::string typeName() const override { return "int"; }
  int value() const { return value_; }
  int min() const { return min_; }
  int max() const { return max_; }

  /// Evaluates an expression with MIN and MAX bound to this parameter's range.
  int evaluate(const std::string& text) const;

  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "NumericParameter < T >"; }
  std::unique_ptr<Persistent> Clone() const override;

 private:
  int value_ = 0;
  int default_ = 0;
  int min_ = 0;
  int max_ = 0;
  std::string defaultText_;
};

class StringParameter : public Parameter {
 public:
  StringParameter() = default;
  StringParameter(std::string name, std::string caption, std::string description,
                  std::string defaultValue);

  void setValue(const std::string& text) override;
  std::string defaultText() const override { return default_; }
  std::string typeName() const override { return "string"; }
  const std::string& value() const { return value_; }

  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "StringParameter"; }
  std::unique_ptr<Persistent> Clone() const override;

 private:
  std::string default_;
  std::string value_;
};

/// The parameters of one test, in declaration order. Does not own them: they are
/// members of their test.
class ParameterList : public Persistent {
 public:
  /// Appends a parameter; one already in the list is not added twice.
  void add(Parameter* parameter);
  void clear() { parameters_.clear(); }
  const std::vector<Parameter*>& parameters() const { return parameters_; }
  /// Appends each parameter's catalog element to `testElement`.
  void catalog(XmlObject& testElement) const;
  /// Gives each parameter the request root's attribute of its name (absent: "").
  void apply(const XmlObject& request) const;

  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "ParameterList"; }
  std::unique_ptr<Persistent> Clone() const override;

 private:
  std::vector<Parameter*> parameters_;
};

}  // namespace lanprobe
