// Translation of the component's English operator texts into the host's language.
#include "common/translation.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "common/code_page.h"
#include "common/error_catalog.h"
#include "common/text_tables.h"
#include "common/xml_object.h"

namespace lanprobe {

namespace {

struct TranslatorState {
  bool ready = false;
  bool convertValues = false;
  std::string language;
  // Counts initialisations, so a load that read the language before a change
  // does not add entries of the old language afterwards.
  uint64_t generation = 0;
  // Node-based containers: the error catalog keeps pointers into both.
  std::map<std::string, std::string, std::less<>> table;  // English -> translation
  std::set<std::string, std::less<>> pool;                // English texts without one
};

TranslatorState& State() {
  static TranslatorState state;
  return state;
}

void ResetLocked(bool ready, std::string_view language, bool convertValues) {
  TranslatorState& state = State();
  // The catalog points into the table and the pool: empty it first.
  text_tables::ResetCatalogLocked(ready);
  state.table.clear();
  state.pool.clear();
  state.ready = ready;
  state.language = std::string(language);
  state.convertValues = convertValues;
  ++state.generation;
}

void LoadLanguageFile(std::string_view module) {
  std::string language;
  bool convert = false;
  uint64_t generation = 0;
  {
    std::shared_lock lock(text_tables::Mutex());
    const TranslatorState& state = State();
    if (!state.ready) return;
    language = state.language;
    convert = state.convertValues;
    generation = state.generation;
  }

  // Read and convert outside the lock; only the table update is locked.
  XmlObject file;
  if (!file.LoadFile(std::string(module) + "." + language + ".xml")) return;
  std::vector<std::pair<std::string, std::string>> entries;
  for (const XmlObject& entry : file.Children()) {
    std::string key = entry.GetAttribute("key");
    std::string value = entry.GetAttribute("value");
    if (key.empty() || value.empty()) continue;
    if (convert) value = Utf8ToShiftJis(value);
    entries.emplace_back(std::move(key), std::move(value));
  }

  std::unique_lock lock(text_tables::Mutex());
  TranslatorState& state = State();
  if (!state.ready || state.generation != generation) return;
  for (auto& [key, value] : entries) {
    auto [stored, inserted] = state.table.emplace(std::move(key), std::move(value));
    if (!inserted) continue;  // the first value loaded for a key wins
    const auto pooled = state.pool.find(stored->first);
    if (pooled == state.pool.end()) continue;
    text_tables::RetargetCatalogTextLocked(&*pooled, &stored->second);
    state.pool.erase(pooled);
  }
}

}  // namespace

namespace text_tables {

std::shared_mutex& Mutex() {
  static std::shared_mutex mutex;
  return mutex;
}

const std::string* TranslationOfLocked(std::string_view english) {
  const TranslatorState& state = State();
  const auto found = state.table.find(english);
  return found == state.table.end() ? nullptr : &found->second;
}

const std::string* PooledTextLocked(std::string_view english) {
  TranslatorState& state = State();
  auto found = state.pool.find(english);
  if (found == state.pool.end()) found = state.pool.emplace(english).first;
  return &*found;
}

}  // namespace text_tables

void InitializeTranslator(std::string_view language, bool convertValues) {
  std::unique_lock lock(text_tables::Mutex());
  ResetLocked(true, language, convertValues || State().convertValues);
}

void ResetTranslator() {
  std::unique_lock lock(text_tables::Mutex());
  ResetLocked(false, {}, false);
}

void LoadModuleCatalogs(std::string_view module) {
  LoadLanguageFile(module);
  LoadErrorCatalog(module);
}

std::string Translate(std::string_view text) {
  std::string result;
  {
    std::shared_lock lock(text_tables::Mutex());
    const TranslatorState& state = State();
    if (!state.ready) return std::string(text);
    const auto found = state.table.find(text);
    result = found == state.table.end() ? std::string(text) : found->second;
  }
  // Keeps the text usable inside the single-quoted values of path filters.
  std::replace(result.begin(), result.end(), '\'', '`');
  return result;
}

std::string CurrentLanguage() {
  std::shared_lock lock(text_tables::Mutex());
  return State().ready ? State().language : std::string();
}

const std::string* TranslationOf(std::string_view english) {
  std::shared_lock lock(text_tables::Mutex());
  return text_tables::TranslationOfLocked(english);
}

const std::string* PooledText(std::string_view english) {
  std::unique_lock lock(text_tables::Mutex());
  return text_tables::PooledTextLocked(english);
}

}  // namespace lanprobe
