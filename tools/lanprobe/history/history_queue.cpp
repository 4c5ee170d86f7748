// The local queue of history records.
#include "history/history_queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace lanprobe::cli {
namespace {

using Clock = std::chrono::steady_clock;

// kReopenTries caps how many times a file replaced during the lock wait is opened again. kLockPoll
// is the pause between lock attempts.
constexpr int kReopenTries = 20;
constexpr auto kLockPoll = std::chrono::milliseconds(10);

// UniqueFd owns one descriptor, where -1 means none. The descriptor is closed on destruction and
// when the object is reassigned.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  // The descriptor held so far is closed before the other one is taken over.
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    Reset();
    fd_ = other.fd_;
    other.fd_ = -1;
    return *this;
  }
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Reads errno when called, so it must come right after the failing call, before anything else can
// change errno.
std::string Why(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

enum class Opened { kYes, kMissing, kFailed };

// Opens `path` and takes the lock `operation` (LOCK_SH or LOCK_EX) on it within `wait`. A file
// replaced by a rewrite while this process waited for its lock is let go and the new one
// opened. Never follows a link, never blocks on a FIFO, and takes regular files only.
Opened OpenLocked(const std::string& path, int flags, int operation, std::chrono::milliseconds wait,
                  UniqueFd& fd, std::string& error) {
  // One deadline covers every reopen, so the total wait stays within `wait` however often the file
  // is replaced.
  const auto deadline = Clock::now() + wait;
  for (int attempt = 0; attempt < kReopenTries; ++attempt) {
    // O_NOFOLLOW makes open fail on a symbolic link, and O_NONBLOCK keeps a FIFO from blocking the
    // open. Mode 0600 applies only when the file is created.
    fd = UniqueFd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      // Without O_CREAT, a missing file is kMissing rather than a failure; Read and Settle treat
      // it as an empty queue.
      if (errno == ENOENT && (flags & O_CREAT) == 0) return Opened::kMissing;
      error = Why("cannot open the history queue", path);
      return Opened::kFailed;
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
      error = "the history queue " + path + " is not a regular file";
      return Opened::kFailed;
    }
    // The lock is tried without blocking and retried every kLockPoll until the deadline. EINTR is
    // retried like a held lock.
    while (::flock(fd.get(), operation | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error = Why("cannot lock the history queue", path);
        return Opened::kFailed;
      }
      if (Clock::now() >= deadline) {
        error = "the history queue " + path + " stayed locked by another lanprobe for " +
                std::to_string(wait.count()) + " ms";
        return Opened::kFailed;
      }
      std::this_thread::sleep_for(kLockPoll);
    }
    struct stat named {};
    // The path must still name the file that was locked, with the same device and inode. If Settle
    // renamed a new file over it, or it was removed, the loop opens the path again.
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      return Opened::kYes;
    }
    // Renamed over (or removed) while this process waited: the file at the path counts.
  }
  error = "the history queue " + path + " kept being replaced while lanprobe opened it";
  return Opened::kFailed;
}

// Partial writes are continued, and EINTR is retried. A write of 0 counts as a failure so the loop
// cannot spin.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Syncing the folder keeps a created or renamed entry across a crash. Any failure here is ignored.
void SyncFolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
}

// The queue's folder, made private when lanprobe makes it: its parents as usual.
bool MakeFolderOf(const std::string& path, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(path).parent_path();
  std::error_code failed;
  if (fs::is_directory(folder, failed)) return true;
  fs::create_directories(folder.parent_path(), failed);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = Why("cannot make the folder of the history queue", folder.string());
    return false;
  }
  return true;
}

// Reads a file line by line through its descriptor; a line longer than the limit is
// reported as oversized, without its text.
class LineReader {
 public:
  LineReader(int fd, std::size_t maxLine) : fd_(fd), maxLine_(maxLine) {}

  enum class Got { kLine, kEnd, kError };
  /// `complete` is false for a last line without its end.
  Got Next(std::string& line, bool& complete, bool& oversized) {
    line.clear();
    oversized = false;
    for (;;) {
      if (start_ == end_) {
        const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Got::kError;
        // At end of file, pending text is returned as a line with complete false; kEnd only when
        // nothing is pending.
        if (got == 0) {
          complete = false;
          return line.empty() && !oversized ? Got::kEnd : Got::kLine;
        }
        start_ = 0;
        end_ = static_cast<std::size_t>(got);
      }
      const char* begin = buffer_ + start_;
      const void* found = std::memchr(begin, '\n', end_ - start_);
      const std::size_t take =
          found != nullptr ? static_cast<const char*>(found) - begin : end_ - start_;
      if (!oversized) {
        if (line.size() + take > maxLine_) {
          oversized = true;
          line.clear();
        } else {
          line.append(begin, take);
        }
      }
      start_ += take;
      if (found != nullptr) {
        // Steps past the newline itself, which is never part of the line.
        ++start_;
        complete = true;
        return Got::kLine;
      }
    }
  }

 private:
  int fd_;
  std::size_t maxLine_;
  char buffer_[64 * 1024];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

HistoryQueue::HistoryQueue(std::string path, QueueLimits limits)
    : path_(std::move(path)), limits_(limits) {}

// The checks run in order: length, one line, folder, exclusive lock, torn tail, size cap, then
// write and fsync. A failed check leaves the file unchanged.
AppendResult HistoryQueue::Append(std::string_view line) {
  if (line.size() > limits_.maxLineBytes) {
    return {AppendStatus::kTooLong,
            "the record is longer than " + std::to_string(limits_.maxLineBytes) + " bytes"};
  }
  if (line.empty() || line.find('\n') != std::string_view::npos) {
    return {AppendStatus::kFailed, "a record must be one line"};
  }
  std::string error;
  if (!MakeFolderOf(path_, error)) return {AppendStatus::kFailed, error};
  UniqueFd fd;
  // Read access too: the last byte tells whether a crash left a torn line.
  if (OpenLocked(path_, O_RDWR | O_APPEND | O_CREAT, LOCK_EX, limits_.lockWait, fd, error) !=
      Opened::kYes) {
    return {AppendStatus::kFailed, error};
  }
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0) return {AppendStatus::kFailed, Why("cannot read", path_)};
  std::string text;
  // If the file does not end in a newline, one is written first, so the torn tail stays a line of
  // its own and the new record starts cleanly. When pread fails, `last` stays '\n' and nothing is
  // added.
  if (before.st_size > 0) {
    char last = '\n';
    if (::pread(fd.get(), &last, 1, before.st_size - 1) == 1 && last != '\n') text.push_back('\n');
  }
  text.append(line).push_back('\n');
  // The check includes that extra newline. With maxBytes 1000 and 990 bytes present, a 9-byte
  // record (10 with its newline) fits exactly, while a 10-byte one makes 1001 and is kFull.
  if (static_cast<std::uint64_t>(before.st_size) + text.size() > limits_.maxBytes) {
    return {AppendStatus::kFull, "the history queue " + path_ + " is full (" +
                                     std::to_string(before.st_size) + " bytes, at most " +
                                     std::to_string(limits_.maxBytes) + ")"};
  }
  if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
    AppendResult failed{AppendStatus::kFailed, Why("cannot write to the history queue", path_)};
    // No half record stays behind for the next append to continue.
    [[maybe_unused]] const int ignored = ::ftruncate(fd.get(), before.st_size);
    return failed;
  }
  // A file that was just created also needs its folder entry synced.
  if (before.st_size == 0) SyncFolderOf(path_);
  return {AppendStatus::kAppended, {}};
}

// Uses a shared lock, so several readers may read at once. Empty and oversized lines are skipped
// and not counted; the line that reaches readBytes is still kept, then reading stops.
bool HistoryQueue::Read(std::size_t most, std::vector<std::string>& lines, std::string& error) {
  lines.clear();
  UniqueFd fd;
  switch (OpenLocked(path_, O_RDONLY, LOCK_SH, limits_.lockWait, fd, error)) {
    case Opened::kMissing:
      return true;
    case Opened::kFailed:
      return false;
    case Opened::kYes:
      break;
  }
  LineReader reader(fd.get(), limits_.maxLineBytes);
  std::string line;
  bool complete = false;
  bool oversized = false;
  std::size_t bytes = 0;
  while (lines.size() < most) {
    const LineReader::Got got = reader.Next(line, complete, oversized);
    if (got == LineReader::Got::kEnd) break;
    if (got == LineReader::Got::kError) {
      error = Why("cannot read the history queue", path_);
      return false;
    }
    if (!oversized && !line.empty()) {
      bytes += line.size();
      lines.push_back(std::move(line));
      if (bytes >= limits_.readBytes) break;
    }
  }
  return true;
}

// Rewrites the queue: lines in `taken` are removed and lines in `aside` are moved to the set-aside
// file. All other lines are kept in order, and the result is renamed over the queue.
bool HistoryQueue::Settle(const std::set<std::string>& taken, const std::set<std::string>& aside,
                          QueueSettled& settled, std::string& error) {
  settled = {};
  UniqueFd fd;
  switch (OpenLocked(path_, O_RDWR, LOCK_EX, limits_.lockWait, fd, error)) {
    case Opened::kMissing:
      return true;
    case Opened::kFailed:
      return false;
    case Opened::kYes:
      break;
  }
  // Ours alone while the queue's lock is held: every rewrite holds it.
  const std::string rewrite = path_ + ".rewrite";
  UniqueFd out(
      ::open(rewrite.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) {
    error = Why("cannot write", rewrite);
    return false;
  }
  UniqueFd rejected;
  std::uint64_t rejectedBytes = 0;
  // The set-aside file is opened on first use and its size read once; after that rejectedBytes
  // tracks it. A line past maxSetAsideBytes is counted as dropped, not as an error: with a cap of
  // 100 and 95 bytes present, a 5-byte line (6 with its newline) is dropped.
  const auto setAside = [&](const std::string& line) -> bool {
    if (rejected.get() < 0) {
      rejected = UniqueFd(::open(setAsidePath().c_str(),
                                 O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
      struct stat status {};
      if (rejected.get() < 0 || ::fstat(rejected.get(), &status) != 0) {
        error = Why("cannot write", setAsidePath());
        return false;
      }
      rejectedBytes = static_cast<std::uint64_t>(status.st_size);
    }
    if (rejectedBytes + line.size() + 1 > limits_.maxSetAsideBytes) {
      ++settled.dropped;
      return true;
    }
    if (!WriteAll(rejected.get(), line + "\n")) {
      error = Why("cannot write", setAsidePath());
      return false;
    }
    rejectedBytes += line.size() + 1;
    ++settled.setAside;
    return true;
  };

  LineReader reader(fd.get(), limits_.maxLineBytes);
  std::string line;
  std::string kept;
  bool complete = false;
  bool oversized = false;
  for (;;) {
    const LineReader::Got got = reader.Next(line, complete, oversized);
    if (got == LineReader::Got::kEnd) break;
    if (got == LineReader::Got::kError) {
      error = Why("cannot read the history queue", path_);
      ::unlink(rewrite.c_str());
      return false;
    }
    if (oversized) {
      // Its text is not kept in memory; what is left of it says too little to be worth keeping.
      ++settled.dropped;
      continue;
    }
    if (line.empty()) continue;
    // The whole line must match exactly. Every copy of a taken line is removed, and each copy is
    // counted.
    if (taken.count(line) != 0) {
      ++settled.removed;
      continue;
    }
    if (aside.count(line) != 0) {
      if (!setAside(line)) {
        ::unlink(rewrite.c_str());
        return false;
      }
      continue;
    }
    // Kept lines are buffered and flushed once the buffer reaches 1 MiB, so memory stays bounded
    // for a large queue.
    kept.append(line).push_back('\n');
    ++settled.left;
    if (kept.size() >= 1 << 20) {
      if (!WriteAll(out.get(), kept)) {
        error = Why("cannot write", rewrite);
        ::unlink(rewrite.c_str());
        return false;
      }
      kept.clear();
    }
  }
  // The rewrite is synced before the rename, so the rename never puts an unwritten file at the
  // queue's path.
  if ((!kept.empty() && !WriteAll(out.get(), kept)) || ::fsync(out.get()) != 0) {
    error = Why("cannot write", rewrite);
    ::unlink(rewrite.c_str());
    return false;
  }
  if (rejected.get() >= 0) ::fsync(rejected.get());
  // rename replaces the queue in one step. If it fails, the original queue is left as it was and
  // only the rewrite is removed.
  if (::rename(rewrite.c_str(), path_.c_str()) != 0) {
    error = Why("cannot replace the history queue with", rewrite);
    ::unlink(rewrite.c_str());
    return false;
  }
  // Makes the rename itself survive a crash.
  SyncFolderOf(path_);
  return true;
}

// Counts newline bytes without taking the file lock, so a last line without its newline is not
// counted. The result is cached by inode, size and modification time, and countLock_ serializes
// callers sharing that cache.
std::size_t HistoryQueue::Count() {
  std::lock_guard guard(countLock_);
  struct stat status {};
  if (::lstat(path_.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    // countedSize_ set to -1 can match no real size, so the next call counts again.
    counted_ = 0;
    countedSize_ = -1;
    return 0;
  }
  const std::int64_t change =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  if (status.st_ino == countedInode_ && status.st_size == countedSize_ &&
      change == countedChange_) {
    return counted_;
  }
  UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // If the file cannot be opened, the last count is returned and the cache is left as it was.
  if (fd.get() < 0) return counted_;
  std::size_t lines = 0;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) lines += buffer[i] == '\n' ? 1 : 0;
  }
  countedInode_ = status.st_ino;
  countedSize_ = status.st_size;
  countedChange_ = change;
  counted_ = lines;
  return lines;
}

}  // namespace lanprobe::cli
