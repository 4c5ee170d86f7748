// Tests of SHA-256 and HMAC-SHA-256 against the published vectors and Python's hashlib.
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace lanprobe {
namespace {

// Writes each byte as two lowercase hex digits, high nibble first; the byte 0xba becomes "ba".
std::string Hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

TEST(Sha256Test, DigestsAcrossBlockBoundaries) {
  struct Case {
    std::string data;
    const char* digest;
  };
  // Padding adds at least 9 bytes (0x80 plus a 64-bit length). So 55 bytes still fit one 64-byte
  // block, while 56 need a second block. Sixty-four bytes fill a block exactly before padding, and
  // 1000 bytes span many blocks.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  // The data size is streamed so a failing case can be told apart from the others.
  for (const Case& c : cases) EXPECT_EQ(Hex(Sha256(c.data)), c.digest) << c.data.size();
}

TEST(Sha256Test, Hmac) {
  // RFC 4231 test case 2, and a key longer than a block (hashed first).
  EXPECT_EQ(Hex(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(Hex(HmacSha256(std::string(100, 'k'), "The quick brown fox")),
            "4932d9be9aab7ee4618b6390795b1c7468d4cb30043784bac4d195907d9433d9");
}

}  // namespace
}  // namespace lanprobe
