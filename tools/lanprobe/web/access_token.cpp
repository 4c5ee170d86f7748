// The access token of lanprobe serve.
#include "web/access_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lanprobe::web {
namespace {

constexpr size_t kTokenBytes = 32;
constexpr size_t kMinTokenLength = 16;
constexpr size_t kMaxTokenLength = 256;

}  // namespace

std::string GenerateToken() {
  unsigned char bytes[kTokenBytes];
  size_t filled = 0;
  // Bounded: getrandom blocks only until the pool is first seeded, and is not interrupted here.
  for (int attempt = 0; attempt < 8 && filled < sizeof(bytes); ++attempt) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof(bytes) - filled, 0);
    if (got > 0) filled += static_cast<size_t>(got);
  }
  if (filled < sizeof(bytes)) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token.push_back(kDigits[byte >> 4]);
    token.push_back(kDigits[byte & 0xf]);
  }
  return token;
}

bool ReadTokenFile(const std::string& path, std::string& token, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read the token file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  std::string text;
  bool ok = ::fstat(fd, &info) == 0;
  if (ok && (info.st_mode & S_IROTH) != 0) {
    ::close(fd);
    error = "the token file " + path + " is readable by everyone; chmod o-r it first";
    return false;
  }
  char buffer[512];
  for (int reads = 0; ok && reads < 4 && text.size() < kMaxTokenLength + 2; ++reads) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  text = text.substr(0, text.find('\n'));
  const size_t first = text.find_first_not_of(" \t\r");
  const size_t last = text.find_last_not_of(" \t\r");
  token = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  bool visible = true;
  for (char c : token) visible = visible && c > ' ' && c < 0x7f;
  if (!ok || !visible || token.size() < kMinTokenLength || token.size() > kMaxTokenLength) {
    error = "the token file " + path +
            " holds no token (16 to 256 visible characters on its "
            "first line)";
    return false;
  }
  return true;
}

bool TokensEqual(const std::string& given, const std::string& expected) {
  // Every byte of the expected token is looked at, whatever the given one holds.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(other ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0 && !expected.empty();
}

}  // namespace lanprobe::web
