// Reading a file named by the operator without surprises: regular files only (never
// waiting on a FIFO or reading a device without end), and never more than a stated size.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace lanprobe::cli {

/// The most that `send` reads as one command document.
inline constexpr size_t kMaxCommandBytes = 16 * 1024 * 1024;

struct RegularFile {
  std::string text;
  dev_t device = 0;
  ino_t inode = 0;
};

enum class ReadOutcome { kRead, kMissing, kRefused };

/// Reads `path` when it is a regular file of at most `limit` bytes. kMissing when there
/// is no such file; kRefused with the reason in `error` ("a directory, not a regular file")
/// when it is something else, too big, or unreadable.
ReadOutcome ReadRegularFile(const std::string& path, size_t limit, RegularFile& file,
                            std::string& error);

/// Reads `fd` (standard input) to its end, at most `limit` bytes; false with `error` set
/// ("more than 16 MiB") when there is more or reading fails.
bool ReadBoundedStream(int fd, size_t limit, std::string& text, std::string& error);

/// "16 MiB", "512 KiB", "100 bytes".
std::string SizeText(size_t bytes);

}  // namespace lanprobe::cli
