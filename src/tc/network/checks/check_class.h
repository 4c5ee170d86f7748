// What every test class of the network component shares: its class name from its table row,
// copies, and assignment from a test of exactly its class; and what both tables of classes do
// with their rows.
#pragma once

#include <cstddef>
#include <memory>
#include <typeinfo>

#include "common/persistence_factory.h"
#include "common/persistent.h"

namespace lanprobe {

/// The class name of a test class, from its row in the table of network tests or in the table
/// of the management library's tests; "" for a class that is in neither.
const char* TestClassName(const std::type_info& type);

/// Supplies ClassName, Clone and Assign to `Derived`, which derives from `Base` through this.
/// Its class name is its table row's: a class is registered by its row, nowhere else.
template <class Derived, class Base>
class TestClassOf : public Base {
 public:
  using Base::Base;

  const char* ClassName() const override { return TestClassName(typeid(Derived)); }
  std::unique_ptr<Persistent> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  /// Copies from a test of exactly this class (not from one derived from it).
  Persistent* Assign(const Persistent& other) override {
    if (typeid(other) != typeid(Derived)) return nullptr;
    // Cannot fail after the type check; a static cast would let the optimizer follow
    // `other` into unrelated types and warn about them.
    const auto* source = dynamic_cast<const Derived*>(&other);
    if (source != this) static_cast<Derived&>(*this) = *source;
    return this;
  }
};

/// A default-constructed `T`, for the persistence factory.
template <class T>
std::unique_ptr<Persistent> CreateTestClass() {
  return std::make_unique<T>();
}

/// Registers the class of each row (`className`, `create`) with the persistence factory.
template <class Row, std::size_t N>
bool RegisterTestClasses(const Row (&rows)[N]) {
  for (const Row& row : rows) PersistenceFactory::Instance().Register(row.className, row.create);
  return true;
}

/// The row whose class is exactly `type`, or nullptr.
template <class Row, std::size_t N>
const Row* FindTestClassRow(const Row (&rows)[N], const std::type_info& type) {
  for (const Row& row : rows) {
    if (*row.type == type) return &row;
  }
  return nullptr;
}

}  // namespace lanprobe
