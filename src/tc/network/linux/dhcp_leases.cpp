// The DHCP server of an interface, read from the lease files that DHCP clients leave behind.
#include "tc/network/linux/dhcp_leases.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/sysroot.h"
#include "tc/network/linux/sysfs_net.h"

namespace lanprobe {
namespace {

namespace fs = std::filesystem;

// Clients append to their lease files, so the newest lease is at the end: a long file is read
// from its last megabyte only.
constexpr off_t kMaxLeaseBytes = 1 << 20;
// A networkd lease line whose raw length exceeds this is skipped whole.
constexpr size_t kMaxLineLength = 4096;
// A longer token or a statement with more tokens marks its statement overlong, and that statement
// is then ignored.
constexpr size_t kMaxTokenLength = 256;
constexpr size_t kMaxStatementTokens = 16;
// At most this many entries of one directory are looked at.
constexpr size_t kMaxDirectoryEntries = 1024;

bool IsIpv4(const std::string& text) {
  in_addr address{};
  // inet_pton stops at a NUL byte; what follows it must not ride along into a reply.
  return text.size() <= 15 && text.find('\0') == std::string::npos &&
         ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Only space, tab and CR count as blanks, so a CRLF line loses its CR; newlines never reach here,
// since the callers split on them.
std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string> ReadFileTail(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from hanging before fstat rejects anything that is not a
  // regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // For example, a 3 MiB file is read from offset 2 MiB for 1 MiB, and then its first, partial
  // line is dropped.
  const bool cut = info.st_size > kMaxLeaseBytes;
  if (cut && ::lseek(fd, info.st_size - kMaxLeaseBytes, SEEK_SET) < 0) {
    ::close(fd);
    return std::nullopt;
  }
  // The buffer holds at most the size seen by fstat; a file that shrinks meanwhile gives fewer
  // bytes, trimmed by the resize below.
  std::string text(static_cast<size_t>(std::min<off_t>(info.st_size, kMaxLeaseBytes)), '\0');
  size_t filled = 0;
  // At most 1024 read calls are made, EINTR retries included; end of file or an error stops the
  // loop and keeps what was read.
  for (int tries = 0; tries < 1024 && filled < text.size(); ++tries) {
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  ::close(fd);
  text.resize(filled);
  if (cut) {
    // The first line is a piece of a longer one.
    const size_t end = text.find('\n');
    // When the whole tail has no newline, nothing of it is kept.
    text.erase(0, end == std::string::npos ? text.size() : end + 1);
  }
  return text;
}

}  // namespace

// Regular files of `directory`, newest first (by name on a tie), so that the lease a client
// wrote last is consulted first.
std::vector<DhcpLeaseFinder::LeaseFile> DhcpLeaseFinder::List(const std::string& directory) {
  std::vector<LeaseFile> found;
  std::error_code ec;
  // An error while iterating ends the listing but keeps what was found; an entry whose type or
  // time cannot be read is skipped alone.
  fs::directory_iterator it(directory, ec);
  for (size_t seen = 0; !ec && it != fs::directory_iterator() && seen < kMaxDirectoryEntries;
       it.increment(ec), ++seen) {
    std::error_code statError;
    if (!it->is_regular_file(statError)) continue;
    const fs::file_time_type modified = it->last_write_time(statError);
    if (statError) continue;
    found.push_back({modified, it->path().filename().string()});
  }
  std::sort(found.begin(), found.end(), [](const LeaseFile& a, const LeaseFile& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.name < b.name;
  });
  return found;
}

namespace {

// The files of a listing that `accept` takes, as paths, in the listing's order.
template <typename Accept>
std::vector<std::string> Paths(const std::string& directory,
                               const std::vector<DhcpLeaseFinder::LeaseFile>& files,
                               Accept accept) {
  std::vector<std::string> paths;
  for (const auto& file : files) {
    if (accept(file.name)) paths.push_back(directory + "/" + file.name);
  }
  return paths;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// substr clamps to the text, so a text shorter than the prefix just compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// NetworkManager names its leases "<client>-<connection uuid>-<interface>.lease"; the
// interface must stand whole, so that eth1 does not take eth10's lease.
bool IsNetworkManagerLeaseOf(std::string_view fileName, std::string_view interfaceName) {
  // For eth1 the suffix is "eth1.lease": "a-uuid-eth10.lease" does not end with it,
  // "a-uuid-xeth1.lease" has the alphanumeric 'x' before it and is refused, and
  // "a-uuid-eth1.lease" is accepted.
  std::string suffix(interfaceName);
  suffix += ".lease";
  if (!EndsWith(fileName, suffix)) return false;
  if (fileName.size() == suffix.size()) return true;
  const auto before = static_cast<unsigned char>(fileName[fileName.size() - suffix.size() - 1]);
  return !std::isalnum(before);
}

// networkd names its lease files by ifindex, so a missing or non-positive index yields no server.
std::string FromNetworkd(std::optional<int64_t> index) {
  if (!index || *index <= 0) return {};
  const std::optional<std::string> text =
      ReadFileTail(SysrootPath("/run/systemd/netif/leases/" + std::to_string(*index)));
  return text ? ParseNetworkdLease(*text) : std::string();
}

// Statement scanner for dhclient's lease syntax: words and quoted strings ended by ';', '{'
// or '}', '#' comments to the end of the line. It keeps no more than a few short tokens, so
// no input makes it allocate much, and nesting is only counted.
class DhclientScanner {
 public:
  // Only a view of the name is kept, so the scanner must not outlive the string it was given.
  explicit DhclientScanner(std::string_view interfaceName) : interface_(interfaceName) {}

  // The text is scanned in one pass; an unclosed quote takes the rest of the text as one token,
  // and a comment ends before its newline, which is then skipped as a blank.
  void Feed(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '#') {
        const size_t end = text.find('\n', i);
        i = end == std::string_view::npos ? text.size() : end;
      } else if (c == '"') {
        const size_t end = text.find('"', i + 1);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        AddToken(text.substr(i + 1, stop - i - 1), true);
        i = stop == text.size() ? stop : stop + 1;
      } else if (c == ';') {
        EndStatement();
        ++i;
      } else if (c == '{') {
        OpenBlock();
        ++i;
      } else if (c == '}') {
        CloseBlock();
        ++i;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else {
        size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
               text[end] != ';' && text[end] != '{' && text[end] != '}' && text[end] != '"' &&
               text[end] != '#') {
          ++end;
        }
        AddToken(text.substr(i, end - i), false);
        i = end;
      }
    }
  }

  const std::string& server() const { return server_; }

 private:
  // A quoted token is stored behind a '"' marker, so that a quoted word never matches a keyword
  // such as "interface" and a quoted server address fails IsIpv4.
  void AddToken(std::string_view token, bool quoted) {
    if (tokens_.size() >= kMaxStatementTokens || token.size() > kMaxTokenLength) {
      overlong_ = true;
      return;
    }
    tokens_.emplace_back(quoted ? "\"" : "");
    tokens_.back() += token;
  }

  void EndStatement() {
    if (inLease_ && depth_ == 1 && !overlong_) {
      if (tokens_.size() == 2 && tokens_[0] == "interface") {
        // Quoted in dhclient's own files; accepted bare as well.
        std::string_view name = tokens_[1];
        if (!name.empty() && name.front() == '"') name.remove_prefix(1);
        leaseInterface_ = name;
      } else if (tokens_.size() == 3 && tokens_[0] == "option" &&
                 tokens_[1] == "dhcp-server-identifier" && IsIpv4(tokens_[2])) {
        leaseServer_ = tokens_[2];
      }
    }
    tokens_.clear();
    overlong_ = false;
  }

  void OpenBlock() {
    // At top level a block starts a lease only when its header is the single word lease; the
    // per-lease values are cleared, so nothing carries over from one lease into the next.
    if (depth_ == 0) {
      inLease_ = tokens_.size() == 1 && tokens_[0] == "lease" && !overlong_;
      leaseInterface_.clear();
      leaseServer_.clear();
    }
    ++depth_;
    tokens_.clear();
    overlong_ = false;
  }

  void CloseBlock() {
    tokens_.clear();
    overlong_ = false;
    if (depth_ == 0) return;  // a stray brace closes nothing
    // When a lease's outer block closes and its interface matches, its server replaces any earlier
    // one, so the last matching lease in the text wins; a lease left unclosed at the end of the
    // text never counts.
    if (--depth_ == 0 && inLease_) {
      if (leaseInterface_ == interface_ && !leaseServer_.empty()) server_ = leaseServer_;
      inLease_ = false;
    }
  }

  std::string_view interface_;
  std::vector<std::string> tokens_;
  bool overlong_ = false;
  size_t depth_ = 0;
  bool inLease_ = false;
  std::string leaseInterface_;
  std::string leaseServer_;
  std::string server_;
};

}  // namespace

std::string ParseNetworkdLease(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    constexpr std::string_view kKey = "SERVER_ADDRESS=";
    const std::string_view line = Trimmed(raw);
    if (raw.size() > kMaxLineLength || !StartsWith(line, kKey)) continue;
    const std::string value(Trimmed(line.substr(kKey.size())));
    if (IsIpv4(value)) return value;
  }
  return {};
}

std::string ParseDhclientLeases(std::string_view text, std::string_view interfaceName) {
  // Without this guard, an empty name would match every lease that has no interface statement,
  // since those keep an empty lease interface.
  if (interfaceName.empty()) return {};
  DhclientScanner scanner(interfaceName);
  scanner.Feed(text);
  return scanner.server();
}

const std::vector<DhcpLeaseFinder::LeaseFile>& DhcpLeaseFinder::Listing(
    std::optional<std::vector<LeaseFile>>& cache, const char* directory) const {
  // Each directory is listed on first use and the listing is reused for every later interface
  // asked of this finder.
  if (!cache) cache = List(SysrootPath(directory));
  return *cache;
}

std::string DhcpLeaseFinder::FromNetworkManager(const std::string& interfaceName) const {
  const char* const directory = "/var/lib/NetworkManager";
  const auto files =
      Paths(SysrootPath(directory), Listing(networkManager_, directory),
            [&](const std::string& name) { return IsNetworkManagerLeaseOf(name, interfaceName); });
  // Files are tried newest first, and the first one that yields a server ends the search.
  for (const std::string& path : files) {
    const std::optional<std::string> text = ReadFileTail(path);
    if (!text) continue;
    // The internal client writes networkd's form, the dhclient back-end its own.
    std::string server = ParseNetworkdLease(*text);
    if (server.empty()) server = ParseDhclientLeases(*text, interfaceName);
    if (!server.empty()) return server;
  }
  return {};
}

std::string DhcpLeaseFinder::FromDhclient(const std::string& interfaceName) const {
  std::vector<std::string> files = Paths(
      SysrootPath("/var/lib/dhcp"), Listing(dhcp_, "/var/lib/dhcp"), [](const std::string& name) {
        return StartsWith(name, "dhclient") && EndsWith(name, ".leases");
      });
  const std::vector<std::string> more =
      Paths(SysrootPath("/var/lib/dhclient"), Listing(dhclient_, "/var/lib/dhclient"),
            [](const std::string&) { return true; });
  // Files from /var/lib/dhcp are tried before all of those in /var/lib/dhclient, whatever their
  // times.
  files.insert(files.end(), more.begin(), more.end());
  for (const std::string& path : files) {
    const std::optional<std::string> text = ReadFileTail(path);
    if (!text) continue;
    std::string server = ParseDhclientLeases(*text, interfaceName);
    if (!server.empty()) return server;
  }
  return {};
}

std::string DhcpLeaseFinder::Find(const std::string& interfaceName,
                                  std::optional<int64_t> ifindex) const {
  // Invalid names are rejected before any path is built from them; the sources are tried as
  // networkd by ifindex, then NetworkManager, then dhclient.
  if (!IsInterfaceName(interfaceName)) return {};
  std::string server = FromNetworkd(ifindex);
  if (server.empty()) server = FromNetworkManager(interfaceName);
  if (server.empty()) server = FromDhclient(interfaceName);
  return server;
}

std::string FindDhcpServer(const std::string& interfaceName) {
  if (!IsInterfaceName(interfaceName)) return {};
  // A fresh finder is made for each call, so no listing is shared between calls; the ifindex is
  // read here for networkd.
  return DhcpLeaseFinder().Find(interfaceName,
                                ReadDecimalFile(InterfaceDirectory(interfaceName) + "/ifindex"));
}

}  // namespace lanprobe
