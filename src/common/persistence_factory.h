// Process-wide registry that recreates persistent objects from their class names.
#pragma once

#include <memory>
#include <string>

#include "common/persistent.h"

namespace lanprobe {

using PersistentCreator = std::unique_ptr<Persistent> (*)();

class PersistenceFactory {
 public:
  static PersistenceFactory& Instance();
  /// Registers a class name once; a second registration of a name keeps the first.
  void Register(const std::string& className, PersistentCreator create);
  /// The creation function of a class name (exact text), or nullptr.
  PersistentCreator Find(const std::string& className) const;

 private:
  PersistenceFactory() = default;
  struct Table;
  Table& table() const;
};

/// Registers `T` under `T().ClassName()` when the program (or library) starts:
/// place one `static const PersistentRegistrar<T> registrar;` in the class's own file.
template <class T>
class PersistentRegistrar {
 public:
  PersistentRegistrar() {
    PersistenceFactory::Instance().Register(
        T().ClassName(), []() -> std::unique_ptr<Persistent> { return std::make_unique<T>(); });
  }
};

}  // namespace lanprobe
