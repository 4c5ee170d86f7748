// HMAC-SHA-256, for identifiers derived from values that must not be shown as they are.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace lanprobe {

using Sha256Digest = std::array<uint8_t, 32>;

/// OpenSSL's HMAC with SHA-256 of `message` under `key`.
Sha256Digest HmacSha256(std::string_view key, std::string_view message);

}  // namespace lanprobe
