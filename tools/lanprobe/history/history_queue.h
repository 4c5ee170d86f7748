// The local queue of history records: an append-only file of one JSON line per record, where
// finished runs wait until the database has them. Every process that appends, reads or
// rewrites it takes an flock on it first; a rewrite replaces the file by rename, which a
// process that opened the old file notices after locking it and opens the new one instead.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lanprobe::cli {

struct QueueLimits {
  std::uint64_t maxBytes = std::uint64_t{32} << 20;          ///< the queue file, at most
  std::size_t maxLineBytes = std::size_t{64} << 10;          ///< one record's line, at most
  std::uint64_t maxSetAsideBytes = std::uint64_t{16} << 20;  ///< the set-aside file, at most
  std::size_t readBytes = std::size_t{4} << 20;  ///< one Read returns about this much, at most
  std::chrono::milliseconds lockWait{3000};      ///< then the operation gives up
};

enum class AppendStatus { kAppended, kFull, kTooLong, kFailed };

struct AppendResult {
  AppendStatus status = AppendStatus::kFailed;
  std::string message;  ///< why it was not appended
};

/// What a rewrite did.
struct QueueSettled {
  std::size_t removed = 0;   ///< lines the database took
  std::size_t setAside = 0;  ///< lines moved to the set-aside file
  std::size_t dropped = 0;   ///< lines to set aside that did not fit into that file
  std::size_t left = 0;      ///< lines still waiting
};

class HistoryQueue {
 public:
  explicit HistoryQueue(std::string path, QueueLimits limits = {});

  /// Appends `line` (one record, without its line end) under an exclusive lock, with O_APPEND,
  /// and fsyncs it. A last line left without its end by a crash gets its end first, so that
  /// the new record never continues it. Makes the queue's folder (0700) and file (0600).
  AppendResult Append(std::string_view line);

  /// The first `most` lines (no more once limits.readBytes are read) under a shared lock, in
  /// file order; a last line without its end
  /// (a crash mid-append: no append is ever seen half done under the lock) is one of them.
  /// Lines longer than the limit are not returned: Settle sets them aside. No file: none.
  bool Read(std::size_t most, std::vector<std::string>& lines, std::string& error);

  /// Under an exclusive lock, rewrites the queue without the lines in `taken` and `aside`
  /// (and those longer than the limit), moving the latter to the set-aside file. The new
  /// queue is written to its own temporary file beside it ("<queue>.rewrite"), fsynced and
  /// renamed over the queue. Lines appended meanwhile are kept.
  bool Settle(const std::set<std::string>& taken, const std::set<std::string>& aside,
              QueueSettled& settled, std::string& error);

  /// Records waiting (complete lines); 0 without a file. Reads the file only when it has
  /// changed since the last count.
  std::size_t Count();

  const std::string& path() const { return path_; }
  /// Beside the queue: "<queue>.rejected", the records the database refused for good.
  std::string setAsidePath() const { return path_ + ".rejected"; }

 private:
  std::string path_;
  QueueLimits limits_;
  std::mutex countLock_;
  ino_t countedInode_ = 0;
  off_t countedSize_ = -1;
  std::int64_t countedChange_ = 0;
  std::size_t counted_ = 0;
};

}  // namespace lanprobe::cli
