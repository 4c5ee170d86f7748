// Which driver self-test answers which diagnostic, and what its result slot means.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanprobe::bmapi {

enum class Diagnostic {
  kRegisters,
  kMiiRegisters,
  kEeprom,
  kMemory,
  kInterrupt,
  kMacLoopback,
  kPhyLoopback,
  kExternalLoopback,
  kCpu,
  kAsf,
};

/// The words of a driver's self-test name (ETH_SS_TEST, normalized: lower case, '_' and '-' as
/// blanks) that mark it as the test of `diagnostic`: any of `words`, unless it has `unless`.
struct SelfTestWords {
  Diagnostic diagnostic;
  std::array<std::string_view, 3> words;
  std::string_view unless = {};
};

/// How a driver names its self-tests: the words of each diagnostic, the word of a plain
/// loopback test that serves both the MAC and the PHY loopback when no specific one matches,
/// and the word of the chip's own self-test (e100's "Self test", which checks the chip's
/// registers and ROM), which serves the register diagnostic when no register test matches.
struct SelfTestVocabulary {
  std::array<SelfTestWords, 10> diagnostics;
  std::string_view plainLoopback;
  std::string_view plainSelfTest;
};

/// The names the kernel's drivers give their self-tests (tg3, bnx2, bnx2x, bnxt_en, e1000e,
/// e1000, e100, pcnet32 and others): "mac loopback", "int_loopback_test", "phy loopback",
/// "ext loopback", "Self test", …
extern const SelfTestVocabulary kKernelSelfTestNames;

/// The driver self-test chosen for a diagnostic: its slot and how it must be run.
struct SelfTestChoice {
  std::size_t slot = 0;
  bool offline = false;   ///< the name says "(offline)", or says nothing about it
  bool external = false;  ///< needs ETH_TEST_FL_EXTERNAL_LB
};

/// The first self-test whose name (ETH_SS_TEST) matches the diagnostic in `vocabulary`. A
/// specific loopback name wins over a plain "loopback test", which serves both the MAC and the
/// PHY loopback; a register test wins over a plain "self test".
std::optional<SelfTestChoice> FindSelfTest(const std::vector<std::string>& names,
                                           Diagnostic diagnostic,
                                           const SelfTestVocabulary& vocabulary);

/// What ETHTOOL_TEST gave back, in the kernel's terms.
struct SelfTestOutcome {
  bool ranOffline = false;
  bool externalLoopbackDone = false;
  std::vector<uint64_t> slots;
};

/// The result code of the chosen test: 0 when its slot ran and reads 0, `failure` when it
/// reads non-zero, and 200 when it did not run (an offline test after an online run, an
/// external loopback the driver did not do, a slot past the results).
uint32_t SlotVerdict(const SelfTestChoice& choice, const SelfTestOutcome& outcome,
                     uint32_t failure);

}  // namespace lanprobe::bmapi
