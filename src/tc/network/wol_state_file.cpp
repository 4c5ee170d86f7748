// Reading and writing the wake-on-LAN state file.
#include "tc/network/wol_state_file.h"

#include <cstdio>

namespace lanprobe {
namespace {

constexpr size_t kMaxWordLength = 255;
// Blanks are skipped before the word; the file holds one word, so no more need be read.
constexpr size_t kMaxLeadingBlanks = 4096;

bool IsBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string ReadWolState(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  std::string word;
  int c = std::fgetc(file);
  for (size_t skipped = 0; c != EOF && IsBlank(c) && skipped < kMaxLeadingBlanks; ++skipped) {
    c = std::fgetc(file);
  }
  while (c != EOF && !IsBlank(c) && word.size() < kMaxWordLength) {
    word.push_back(static_cast<char>(c));
    c = std::fgetc(file);
  }
  std::fclose(file);
  return word;
}

bool WriteWolState(const std::string& state, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const int written = std::fprintf(file, "%s", state.c_str());
  const bool flushed = std::fflush(file) == 0;
  std::fclose(file);
  return written > 0 && flushed;
}

}  // namespace lanprobe
