// Small, bounded readers for the files of /sys/class/net and of PCI functions in sysfs.
#include "tc/network/linux/sysfs_net.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "common/sysroot.h"

namespace lanprobe {
namespace {

// Cap on any read, whatever the caller asks for.
constexpr size_t kMaxFileBytes = 4096;

// Drops spaces, tabs and line breaks from both ends; text made only of blanks becomes empty.
std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool IsInterfaceName(std::string_view name) {
  // The 15-character limit leaves room for the terminator in ifr_name. "." and ".." would name the
  // directory itself or its parent once appended to the path.
  if (name.empty() || name.size() > 15 || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Space, control characters, DEL, '/' and ':' are refused; bytes above 0x7F pass.
    if (c == '/' || u <= ' ' || u == 0x7F || c == ':') return false;
  }
  return true;
}

std::string InterfaceDirectory(std::string_view name) {
  std::string path = "/sys/class/net/";
  path += name;
  return SysrootPath(path);
}

bool SysrootIsRealRoot() {
  // The sysroot counts as the real root exactly when mapping "/" through it gives back "/".
  return SysrootPath("/") == "/";
}

bool IsLiveInterface(std::string_view name) {
  if (SysrootIsRealRoot()) return true;
  const std::optional<std::filesystem::path> resolved =
      ResolvedPath(InterfaceDirectory(name) + "/address");
  if (!resolved) return false;
  const std::optional<std::filesystem::path> liveSys = ResolvedPath("/sys");
  if (!liveSys) return false;
  // Compares path components, not characters: the live /sys must be a whole-component prefix of
  // the resolved address path, so a directory named /sysfoo does not count.
  const auto [end, unused] =
      std::mismatch(liveSys->begin(), liveSys->end(), resolved->begin(), resolved->end());
  return end == liveSys->end();
}

std::optional<std::string> ReadFileBytes(const std::string& path, size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // A maxBytes above 4096 is lowered to 4096; the buffer is later cut to the bytes actually read.
  std::string buffer(std::min(maxBytes, kMaxFileBytes), '\0');
  size_t filled = 0;
  bool failed = false;
  // sysfs answers in one read, but a regular file may come in pieces.
  for (int tries = 0; tries < 64 && filled < buffer.size(); ++tries) {
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      failed = true;  // e.g. EINVAL from `carrier` of an interface that is down
      break;
    }
    // End of file: the bytes read so far are returned, which is an empty string for an empty file.
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  buffer.resize(filled);
  return buffer;
}

std::optional<std::string> ReadFirstLine(const std::string& path) {
  const std::optional<std::string> bytes = ReadFileBytes(path, kMaxFileBytes);
  if (!bytes) return std::nullopt;
  std::string_view text = *bytes;
  // Only the first line is kept and then trimmed, so "1000\n" gives "1000".
  if (const size_t end = text.find('\n'); end != std::string_view::npos) text = text.substr(0, end);
  return std::string(Trimmed(text));
}

std::optional<int64_t> ReadDecimalFile(const std::string& path) {
  const std::optional<std::string> line = ReadFirstLine(path);
  // from_chars takes a leading '-' but no '+' and no blanks, and it must consume the whole line.
  // "-1" gives -1, while "10 0" gives nullopt.
  if (!line || line->empty()) return std::nullopt;
  int64_t value = 0;
  const char* const end = line->data() + line->size();
  const auto [ptr, ec] = std::from_chars(line->data(), end, value, 10);
  // A value beyond int64_t's range fails with result_out_of_range and so gives nullopt.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<uint32_t> ReadHexFile(const std::string& path) {
  const std::optional<std::string> line = ReadFirstLine(path);
  if (!line) return std::nullopt;
  std::string_view digits = *line;
  // The prefix is stripped only when digits follow it. A bare "0x" stays, parses as "0" with 'x'
  // left over, and is rejected; "0x8086" gives 0x8086.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
  }
  if (digits.empty()) return std::nullopt;
  uint32_t value = 0;
  const char* const end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value, 16);
  // A sign is never accepted here, and a value above 0xFFFFFFFF fails with result_out_of_range,
  // giving nullopt.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace lanprobe
