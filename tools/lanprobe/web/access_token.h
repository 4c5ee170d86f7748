// The access token of lanprobe serve: generated at start (32 random bytes as hex) or read
// from a file that is not readable by everyone, and compared in constant time.
#pragma once

#include <string>

namespace lanprobe::web {

/// 64 lower-case hexadecimal digits from getrandom; empty when the kernel gives none.
std::string GenerateToken();

/// The token in the file's first line (blanks around it removed). False with `error` set when
/// the file cannot be read, is no regular file (never waits on a FIFO or device), is larger
/// than 4 KiB, is readable by everyone, or holds no token of 16 to 256 visible characters
/// that a cookie can carry (none of " , ; \).
bool ReadTokenFile(const std::string& path, std::string& token, std::string& error);

/// Equal texts, in a time that does not depend on where they differ.
bool TokensEqual(const std::string& given, const std::string& expected);

}  // namespace lanprobe::web
