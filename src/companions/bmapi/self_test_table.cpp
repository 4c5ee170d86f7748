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
    if (c == '_' || c == '-' || c == '\t') c = ' ';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

bool IsExternalLoopback(const std::string& n) {
  return Has(n, "ext loopback") || Has(n, "external loopback");
}
bool IsPhyLoopback(const std::string& n) {
  return Has(n, "phy loopback");
}
bool IsMacLoopback(const std::string& n) {
  return Has(n, "mac loopback") || Has(n, "int loopback") || Has(n, "internal loopback");
}
bool IsPlainLoopback(const std::string& n) {
  return Has(n, "loopback") && !IsExternalLoopback(n) && !IsPhyLoopback(n) && !IsMacLoopback(n);
}

bool Matches(const std::string& n, Diagnostic diagnostic) {
  switch (diagnostic) {
    case Diagnostic::kRegisters:
      return Has(n, "register") && !Has(n, "mii");
    case Diagnostic::kMiiRegisters:
      return Has(n, "mii");
    case Diagnostic::kEeprom:
      return Has(n, "eeprom") || Has(n, "nvram");
    case Diagnostic::kMemory:
      return Has(n, "memory") || Has(n, "fifo");
    case Diagnostic::kInterrupt:
      return Has(n, "interrupt");
    case Diagnostic::kMacLoopback:
      return IsMacLoopback(n);
    case Diagnostic::kPhyLoopback:
      return IsPhyLoopback(n);
    case Diagnostic::kExternalLoopback:
      return IsExternalLoopback(n);
    case Diagnostic::kCpu:
      return Has(n, "cpu");
    case Diagnostic::kAsf:
      return Has(n, "asf");
  }
  return false;
}

SelfTestChoice ChoiceFor(std::size_t slot, const std::string& n, Diagnostic diagnostic) {
  SelfTestChoice choice;
  choice.slot = slot;
  // "(on/offline)" runs in either mode, so online suffices; an unmarked test may need the
  // adapter to itself, so it runs offline.
  choice.offline = !Has(n, "(online)") && !Has(n, "(on/offline)");
  choice.external = diagnostic == Diagnostic::kExternalLoopback;
  if (choice.external) choice.offline = true;
  return choice;
}

}  // namespace

std::optional<SelfTestChoice> FindSelfTest(const std::vector<std::string>& names,
                                           Diagnostic diagnostic) {
  std::vector<std::string> normalized;
  normalized.reserve(names.size());
  for (const auto& name : names) normalized.push_back(Normalize(name));
  for (std::size_t i = 0; i < normalized.size(); ++i) {
    if (Matches(normalized[i], diagnostic)) return ChoiceFor(i, normalized[i], diagnostic);
  }
  if (diagnostic == Diagnostic::kMacLoopback || diagnostic == Diagnostic::kPhyLoopback) {
    for (std::size_t i = 0; i < normalized.size(); ++i) {
      if (IsPlainLoopback(normalized[i])) return ChoiceFor(i, normalized[i], diagnostic);
    }
  }
  return std::nullopt;
}

uint32_t SlotVerdict(const SelfTestChoice& choice, const SelfTestOutcome& outcome,
                     uint32_t failure) {
  if (choice.slot >= outcome.slots.size()) return kFeatureNotAvailable;
  // A slot of a test that did not run reads 0: that is no pass.
  if (choice.offline && !outcome.ranOffline) return kFeatureNotAvailable;
  if (choice.external && !outcome.externalLoopbackDone) return kFeatureNotAvailable;
  return outcome.slots[choice.slot] == 0 ? kOk : failure;
}

}  // namespace lanprobe::bmapi
