// Internal to the translator and the error catalog: their shared lock and cross-calls.
#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>

namespace lanprobe::text_tables {

/// Guards the translation table, the text pool and the error catalog as one, so
/// that handing a pooled text over to its translation is a single step.
std::shared_mutex& Mutex();

// The callers of the functions below hold Mutex() exclusively.

const std::string* TranslationOfLocked(std::string_view english);
const std::string* PooledTextLocked(std::string_view english);
/// Empties the catalog; `ready` says whether loads are taken afterwards.
void ResetCatalogLocked(bool ready);
/// Moves every catalog reference to `pooled` over to `translation`.
void RetargetCatalogTextLocked(const std::string* pooled, const std::string* translation);

}  // namespace lanprobe::text_tables
