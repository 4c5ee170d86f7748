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
constexpr off_t kMaxTokenFileSize = 4096;

// A cookie-octet of RFC 6265: visible ASCII but the double quote, comma, semicolon and
// backslash.
bool IsCookieOctet(char c) {
  return c > ' ' && c < 0x7f && c != '"' && c != ',' && c != ';' && c != '\\';
}

const char* FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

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
  // Non-blocking, so that a FIFO or a device is refused at once instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = "cannot read the token file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = "cannot read the token file " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    error = "the token file " + path + " is " + FileKind(info.st_mode) +
            ", not a regular file; write the token into a file";
    return false;
  }
  if (info.st_size > kMaxTokenFileSize) {
    ::close(fd);
    error = "the token file " + path + " is larger than " + std::to_string(kMaxTokenFileSize) +
            " bytes; it holds the token on its first line and nothing more";
    return false;
  }
  if ((info.st_mode & S_IROTH) != 0) {
    ::close(fd);
    error = "the token file " + path + " is readable by everyone; chmod o-r it first";
    return false;
  }
  std::string text;
  char buffer[512];
  bool ok = true;
  // Bounded even should the file grow while it is read.
  while (text.size() <= static_cast<size_t>(kMaxTokenFileSize)) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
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
  // The page carries the token in a cookie: a character no cookie value can hold would have
  // every change from the page refused.
  for (char c : token) {
    if (IsCookieOctet(c)) continue;
    error = "the token in " + path + " holds '" + std::string(1, c) +
            "', which a cookie cannot carry; use letters, digits and punctuation other "
            "than \" , ; \\";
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
