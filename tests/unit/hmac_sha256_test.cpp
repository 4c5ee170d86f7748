// HMAC-SHA-256 against published vectors.
#include "common/hmac_sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace lanprobe {
namespace {

std::string Hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

TEST(HmacSha256Test, PublishedVectors) {
  // RFC 4231 test case 2, and a key longer than a block (hashed first).
  EXPECT_EQ(Hex(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(Hex(HmacSha256(std::string(100, 'k'), "The quick brown fox")),
            "4932d9be9aab7ee4618b6390795b1c7468d4cb30043784bac4d195907d9433d9");
}

}  // namespace
}  // namespace lanprobe
