// Translation of the component's English operator texts into the host's language.
#pragma once

#include <string>
#include <string_view>

namespace lanprobe {

/// Empties the translation table and the text pool, stores the language, sets
/// the convert flag when asked (it then stays set), marks the translator ready
/// and resets the error catalog.
void InitializeTranslator(std::string_view language, bool convertValues);
/// Back to the state at load: not ready, no language, convert flag off, tables
/// and error catalog empty and not ready.
void ResetTranslator();
/// Loads module + "." + language + ".xml", then the module's error catalog, from
/// the current directory. Nothing before InitializeTranslator; a missing file is
/// silent; a malformed one raises ParseError.
void LoadModuleCatalogs(std::string_view module);
/// The translation of `text` (or the text itself) with every apostrophe replaced
/// by a backquote; the text unchanged until the translator is ready.
std::string Translate(std::string_view text);
/// The language when the translator is ready, else "".
std::string CurrentLanguage();

/// The stored translation of `english`, or nullptr. Valid until the translator
/// is initialised again.
const std::string* TranslationOf(std::string_view english);
/// The pooled copy of `english`, inserted when absent. Valid until the translator
/// is initialised again or a language file brings a translation of the text (the
/// error catalog's references are then moved to the translation).
const std::string* PooledText(std::string_view english);

}  // namespace lanprobe
