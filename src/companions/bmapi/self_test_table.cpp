// Matching driver self-test names to diagnostics, and reading one test's slot.
#include "self_test_table.h"

#include "contracts/bmapi_abi.h"

namespace lanprobe::bmapi {
namespace {

// Lower case, '_' and '-' as blanks, runs of blanks as one: "int_loopback_test  (offline)"
// becomes "int loopback test (offline)".
std::string Normalize(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Tabs become blanks as well, so that all separators collapse together below.
    if (c == '_' || c == '-' || c == '\t') c = ' ';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Drops leading blanks and every blank after another blank.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// `unless` vetoes a match. For example, "mii register test" contains "register", but the registers
// entry excludes "mii", so it goes to kMiiRegisters. Empty words are skipped because an empty
// string is found in every name.
bool Matches(const std::string& n, const SelfTestWords& entry) {
  if (!entry.unless.empty() && Has(n, entry.unless)) return false;
  for (const auto word : entry.words) {
    if (!word.empty() && Has(n, word)) return true;
  }
  return false;
}

// Only the first entry for `diagnostic` is checked. A diagnostic with no entry never matches.
bool Matches(const std::string& n, Diagnostic diagnostic, const SelfTestVocabulary& vocabulary) {
  for (const auto& entry : vocabulary.diagnostics) {
    if (entry.diagnostic == diagnostic) return Matches(n, entry);
  }
  return false;
}

// A bare loopback test, such as "loopback test (offline)", counts as plain only when no specific
// MAC, PHY or external wording claims it.
bool IsPlainLoopback(const std::string& n, const SelfTestVocabulary& vocabulary) {
  return Has(n, vocabulary.plainLoopback) &&
         !Matches(n, Diagnostic::kExternalLoopback, vocabulary) &&
         !Matches(n, Diagnostic::kPhyLoopback, vocabulary) &&
         !Matches(n, Diagnostic::kMacLoopback, vocabulary);
}

SelfTestChoice ChoiceFor(std::size_t slot, const std::string& n, Diagnostic diagnostic) {
  SelfTestChoice choice;
  choice.slot = slot;
  // "(on/offline)" runs in either mode, so online suffices; an unmarked test may need the
  // adapter to itself, so it runs offline.
  choice.offline = !Has(n, "(online)") && !Has(n, "(on/offline)");
  // External loopback is always requested offline, with the external flag set.
  choice.external = diagnostic == Diagnostic::kExternalLoopback;
  if (choice.external) choice.offline = true;
  return choice;
}

}  // namespace

// Each diagnostic's words are searched as substrings of normalized names. "loopback" is the plain
// loopback word, and "self test" is the generic fallback used for registers.
const SelfTestVocabulary kKernelSelfTestNames = {
    {{
        {Diagnostic::kRegisters, {"register"}, "mii"},
        {Diagnostic::kMiiRegisters, {"mii"}},
        {Diagnostic::kEeprom, {"eeprom", "nvram"}},
        {Diagnostic::kMemory, {"memory", "fifo"}},
        {Diagnostic::kInterrupt, {"interrupt"}},
        {Diagnostic::kMacLoopback, {"mac loopback", "int loopback", "internal loopback"}},
        {Diagnostic::kPhyLoopback, {"phy loopback"}},
        {Diagnostic::kExternalLoopback, {"ext loopback", "external loopback"}},
        {Diagnostic::kCpu, {"cpu"}},
        {Diagnostic::kAsf, {"asf"}},
    }},
    "loopback",
    "self test",
};

std::optional<SelfTestChoice> FindSelfTest(const std::vector<std::string>& names,
                                           Diagnostic diagnostic,
                                           const SelfTestVocabulary& vocabulary) {
  std::vector<std::string> normalized;
  normalized.reserve(names.size());
  for (const auto& name : names) normalized.push_back(Normalize(name));
  // The first name in the driver's order wins. Its index is also its slot in the ETHTOOL_TEST
  // results.
  for (std::size_t i = 0; i < normalized.size(); ++i) {
    if (Matches(normalized[i], diagnostic, vocabulary))
      return ChoiceFor(i, normalized[i], diagnostic);
  }
  // Fallback: given "nvram test (online)" and "loopback test (offline)", kMacLoopback takes slot 1
  // as a plain loopback, run offline.
  if (diagnostic == Diagnostic::kMacLoopback || diagnostic == Diagnostic::kPhyLoopback) {
    for (std::size_t i = 0; i < normalized.size(); ++i) {
      if (IsPlainLoopback(normalized[i], vocabulary))
        return ChoiceFor(i, normalized[i], diagnostic);
    }
  }
  // A generic "self test" is used for registers only after no register-specific name matched.
  if (diagnostic == Diagnostic::kRegisters && !vocabulary.plainSelfTest.empty()) {
    for (std::size_t i = 0; i < normalized.size(); ++i) {
      if (Has(normalized[i], vocabulary.plainSelfTest))
        return ChoiceFor(i, normalized[i], diagnostic);
    }
  }
  return std::nullopt;
}

uint32_t SlotVerdict(const SelfTestChoice& choice, const SelfTestOutcome& outcome,
                     uint32_t failure) {
  // A slot beyond the results the driver returned cannot be judged.
  if (choice.slot >= outcome.slots.size()) return kFeatureNotAvailable;
  // A slot of a test that did not run reads 0: that is no pass.
  if (choice.offline && !outcome.ranOffline) return kFeatureNotAvailable;
  if (choice.external && !outcome.externalLoopbackDone) return kFeatureNotAvailable;
  // A zero result passes. Any other value gives the caller's `failure` code.
  return outcome.slots[choice.slot] == 0 ? kOk : failure;
}

}  // namespace lanprobe::bmapi
