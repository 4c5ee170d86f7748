// The per-module error catalog: translated messages, codes and repair actions for errors.
#include "common/error_catalog.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/text_tables.h"
#include "common/xml_object.h"

namespace lanprobe {

namespace {

// A registered message or repair text. `displayed` points at the translation or
// at the pooled English copy, both kept by the translator in node-based
// containers; the translator moves it when a pooled text gets its translation.
struct CatalogText {
  std::string english;
  const std::string* displayed = nullptr;
};

struct ErrorDefinition {
  const CatalogText* message = nullptr;  // none: the message name was not registered
  const CatalogText* repair = nullptr;
  std::string code;
};

using TextTable = std::map<std::string, CatalogText, std::less<>>;     // by name
using ErrorSet = std::map<std::string, ErrorDefinition, std::less<>>;  // by English message
using TestTable = std::map<std::string, ErrorSet, std::less<>>;        // by test name
using DeviceTable = std::map<std::string, TestTable, std::less<>>;     // by device class

struct CatalogState {
  bool ready = false;
  TextTable messages;
  TextTable repairs;
  DeviceTable devices;
};

CatalogState& State() {
  static CatalogState state;
  return state;
}

struct ErrorEntry {
  std::string deviceClass;
  std::string test;
  std::string message;
  std::string repair;
  std::string code;
};

// The catalog file's content, read before the tables are locked.
struct CatalogFile {
  std::vector<std::pair<std::string, std::string>> repairs;   // name, English text
  std::vector<std::pair<std::string, std::string>> messages;  // name, English text
  std::vector<ErrorEntry> errors;
};

void CollectTexts(const XmlObject& root, std::string_view kind,
                  std::vector<std::pair<std::string, std::string>>& out) {
  for (const XmlObject* child : root.FindChildren(kind)) {
    if (child->value.empty()) continue;
    out.emplace_back(child->GetAttribute("name"), child->value);
  }
}

CatalogFile ReadCatalogFile(const XmlObject& root) {
  CatalogFile file;
  CollectTexts(root, "repair", file.repairs);
  CollectTexts(root, "message", file.messages);
  for (const XmlObject* device : root.FindChildren("device")) {
    const std::string deviceClass = device->GetAttribute("class");
    for (const XmlObject* test : device->FindChildren("test")) {
      const std::string testName = test->GetAttribute("name");
      for (const XmlObject* error : test->FindChildren("error")) {
        file.errors.push_back({deviceClass, testName, error->GetAttribute("message"),
                               error->GetAttribute("repair"), error->GetAttribute("code")});
      }
    }
  }
  return file;
}

void RegisterTexts(TextTable& table,
                   const std::vector<std::pair<std::string, std::string>>& texts) {
  for (const auto& [name, english] : texts) {
    if (table.contains(name)) continue;  // the first registration stays
    const std::string* displayed = text_tables::TranslationOfLocked(english);
    if (displayed == nullptr) displayed = text_tables::PooledTextLocked(english);
    table.emplace(name, CatalogText{english, displayed});
  }
}

const CatalogText* FindText(const TextTable& table, std::string_view name) {
  const auto found = table.find(name);
  return found == table.end() ? nullptr : &found->second;
}

std::string_view Displayed(const CatalogText* text) {
  if (text == nullptr || text->displayed == nullptr) return {};
  return *text->displayed;
}

template <typename Table>
const typename Table::mapped_type* FindOrFrontEnd(const Table& table, std::string_view key) {
  auto found = table.find(key);
  if (found == table.end()) found = table.find(kFrontEndName);
  return found == table.end() ? nullptr : &found->second;
}

}  // namespace

namespace text_tables {

void ResetCatalogLocked(bool ready) {
  CatalogState& state = State();
  state.devices.clear();
  state.messages.clear();
  state.repairs.clear();
  state.ready = ready;
}

void RetargetCatalogTextLocked(const std::string* pooled, const std::string* translation) {
  CatalogState& state = State();
  for (TextTable* table : {&state.messages, &state.repairs}) {
    for (auto& [name, text] : *table) {
      if (text.displayed == pooled) text.displayed = translation;
    }
  }
}

}  // namespace text_tables

void InitializeCatalog() {
  std::unique_lock lock(text_tables::Mutex());
  text_tables::ResetCatalogLocked(true);
}

void LoadErrorCatalog(std::string_view module) {
  {
    std::shared_lock lock(text_tables::Mutex());
    if (!State().ready) return;
  }
  XmlObject root;
  if (!root.LoadFile(std::string(module) + ".err.xml")) return;
  const CatalogFile file = ReadCatalogFile(root);

  std::unique_lock lock(text_tables::Mutex());
  CatalogState& state = State();
  if (!state.ready) return;
  RegisterTexts(state.repairs, file.repairs);
  RegisterTexts(state.messages, file.messages);
  for (const ErrorEntry& entry : file.errors) {
    ErrorDefinition definition;
    definition.message = FindText(state.messages, entry.message);
    definition.repair = FindText(state.repairs, entry.repair);
    definition.code = entry.code;
    // Device classes and tests from earlier files are extended; within a test
    // the first definition of a message text stays.
    std::string key = definition.message != nullptr ? definition.message->english : std::string();
    state.devices[entry.deviceClass][entry.test].try_emplace(std::move(key), definition);
  }
}

void ApplyCatalog(MdaError& error, std::string_view deviceClass, std::string_view testName) {
  std::shared_lock lock(text_tables::Mutex());
  const CatalogState& state = State();
  if (!state.ready) return;
  const TestTable* tests = FindOrFrontEnd(state.devices, deviceClass);
  if (tests == nullptr) return;
  const ErrorSet* errors = FindOrFrontEnd(*tests, testName);
  if (errors == nullptr) return;
  const auto found = errors->find(error.Caption());
  // A definition naming an unregistered message has no text to match.
  if (found == errors->end() || found->second.message == nullptr) return;
  const ErrorDefinition& definition = found->second;

  const std::string_view message = Displayed(definition.message);
  const std::string_view repair = Displayed(definition.repair);
  if (!message.empty()) error.SetCaption(std::string(message));
  if (!definition.code.empty()) error.SetErrorCode(definition.code);
  if (!repair.empty()) error.SetRepairAction(std::string(repair));
}

}  // namespace lanprobe
