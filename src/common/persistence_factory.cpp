// Process-wide registry from class names to the functions that create their objects.
#include "common/persistence_factory.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace lanprobe {

struct PersistenceFactory::Table {
  std::shared_mutex mutex;  // registrations may come from libraries loaded while streams read
  std::map<std::string, PersistentCreator, std::less<>> creators;
};

PersistenceFactory& PersistenceFactory::Instance() {
  // Created on first use, so that registrars in any file may run during static initialisation.
  static PersistenceFactory factory;
  return factory;
}

PersistenceFactory::Table& PersistenceFactory::table() const {
  static Table table;
  return table;
}

void PersistenceFactory::Register(const std::string& className, PersistentCreator create) {
  if (className.empty() || create == nullptr) return;
  Table& registry = table();
  std::unique_lock lock(registry.mutex);
  registry.creators.emplace(className, create);  // keeps an earlier registration
}

PersistentCreator PersistenceFactory::Find(const std::string& className) const {
  Table& registry = table();
  std::shared_lock lock(registry.mutex);
  auto found = registry.creators.find(className);
  return found != registry.creators.end() ? found->second : nullptr;
}

}  // namespace lanprobe
