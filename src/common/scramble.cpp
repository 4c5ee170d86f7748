// Scrambling of stored text with the built-in key or the one the setting names.
#include "common/scramble.h"

#include <string>

#include "common/settings.h"

namespace lanprobe {

namespace {

// 67 printable characters. Files scrambled under one key read back only under
// the same key, so this value never changes.
constexpr std::string_view kBuiltInKey =
    "Lp7#qZ2!vR9@wX4$kM8%tN3^yB6&hJ1*fD5(gS0)cV+aE=uI-oP_rT.eW,nQ;mK:zU?";
static_assert(kBuiltInKey.size() == 67);

template <class Step>
void Transform(std::span<char> data, Step step) {
  const std::string_view key = ScrambleKey();
  size_t k = 0;
  for (char& byte : data) {
    byte = static_cast<char>(
        step(static_cast<unsigned char>(byte), static_cast<unsigned char>(key[k])));
    if (++k == key.size()) k = 0;
  }
}

}  // namespace

std::string_view SelectScrambleKey(const char* setting) {
  // A key of another length than the built-in one is still a key: the shift
  // simply repeats with its own period.
  if (setting == nullptr || *setting == '\0') return kBuiltInKey;
  return setting;
}

std::string_view ScrambleKey() {
  static const std::string key(SelectScrambleKey(ReadSetting(Setting::kScrambleKey)));
  return key;
}

void Scramble(std::span<char> data) {
  Transform(data, [](unsigned text, unsigned key) { return (text + key) & 0xFFu; });
}

void Unscramble(std::span<char> data) {
  Transform(data, [](unsigned text, unsigned key) { return (text - key) & 0xFFu; });
}

}  // namespace lanprobe
