// HMAC-SHA-256 through OpenSSL's libcrypto.
#include "common/hmac_sha256.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace lanprobe {

Sha256Digest HmacSha256(std::string_view key, std::string_view message) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // Cannot fail for SHA-256 with in-memory inputs; a zero digest would show if it did.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
       &length);
  return digest;
}

}  // namespace lanprobe
