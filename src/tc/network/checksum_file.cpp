// Writing and comparing the block checksum files of the file transfer test.
#include "tc/network/checksum_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/debug_log.h"
#include "common/mda_error.h"

namespace lanprobe {
namespace {

// Whole blocks per read: large enough that system calls do not hold the checksum back, small
// enough that the data is still in the cache when the checksum reads it.
constexpr size_t kReadChunk = 16 * kChecksumBlockSize;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void ThrowNotReadable(const std::string& name) {
  DebugPrint("%s not open for reading\n", name.c_str());
  throw MdaError("Error open file", name + " not open for reading", "");
}

[[noreturn]] void ThrowNotWritable(const std::string& name) {
  DebugPrint("%s not open for writing\n", name.c_str());
  throw MdaError("Error open file", name + " not open for writing", "");
}

File OpenForReading(const std::string& name) {
  File file(std::fopen(name.c_str(), "rb"));
  if (!file) ThrowNotReadable(name);
  return file;
}

// Reads as many bytes as fit, stopping early only at the end of the file.
size_t ReadFully(std::FILE* file, const std::string& name, unsigned char* buffer, size_t size) {
  const size_t got = std::fread(buffer, 1, size, file);
  if (got < size && std::ferror(file)) ThrowNotReadable(name);
  return got;
}

// One whitespace-separated value of a checksum file at a time; a token that is not an unsigned
// 32-bit decimal number comes back as an empty optional so it can never match.
class ValueReader {
 public:
  ValueReader(std::FILE* file, const std::string& name) : file_(file), name_(name) {}

  /// False at the end of the file; otherwise stores the next value (or nothing when malformed).
  bool Next(std::optional<uint32_t>& value) {
    int c = SkipSpace();
    if (c < 0) return false;
    uint64_t number = 0;
    bool valid = true;
    for (; c >= 0 && !IsSpace(c); c = Get()) {
      if (c < '0' || c > '9') {
        valid = false;
        continue;
      }
      number = number * 10 + static_cast<uint64_t>(c - '0');
      if (number > UINT32_MAX) valid = false, number = UINT32_MAX + uint64_t{1};
    }
    value = valid ? std::optional<uint32_t>(static_cast<uint32_t>(number)) : std::nullopt;
    return true;
  }

 private:
  static bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

  int SkipSpace() {
    int c = Get();
    while (c >= 0 && IsSpace(c)) c = Get();
    return c;
  }

  int Get() {
    if (pos_ == end_) {
      end_ = ReadFully(file_, name_, buffer_, sizeof buffer_);
      pos_ = 0;
      if (end_ == 0) return -1;
    }
    return buffer_[pos_++];
  }

  std::FILE* file_;
  const std::string& name_;
  unsigned char buffer_[4096];
  size_t pos_ = 0;
  size_t end_ = 0;
};

}  // namespace

uint32_t ComputeChecksumFile(const std::string& input, const std::string& output) {
  DebugPrint("ComputeFileCrc()\n");
  File in = OpenForReading(input);
  // Opening the output truncates it, which must never be the data about to be read.
  std::error_code sameCheck;
  const bool sameFile = std::filesystem::equivalent(input, output, sameCheck);
  File out(sameFile ? nullptr : std::fopen(output.c_str(), "wb"));
  if (!out) ThrowNotWritable(output);

  std::vector<unsigned char> buffer(kReadChunk);
  std::string lines;
  uint32_t crc = 0;
  for (;;) {
    const size_t got = ReadFully(in.get(), input, buffer.data(), buffer.size());
    lines.clear();
    for (size_t offset = 0; offset < got; offset += kChecksumBlockSize) {
      const size_t block = std::min(kChecksumBlockSize, got - offset);
      crc = Crc32Update(crc, buffer.data() + offset, block);
      lines += std::to_string(crc);
      lines += '\n';
    }
    if (!lines.empty() && std::fwrite(lines.data(), 1, lines.size(), out.get()) != lines.size())
      ThrowNotWritable(output);
    if (got < buffer.size()) break;
  }
  // A checksum file cut short by a full disk must not pass for a complete one.
  if (std::fclose(out.release()) != 0) ThrowNotWritable(output);
  return crc;
}

size_t CompareChecksumFiles(const std::string& expected, const std::string& computed) {
  File expectedFile = OpenForReading(expected);
  File computedFile = OpenForReading(computed);
  ValueReader left(expectedFile.get(), expected);
  ValueReader right(computedFile.get(), computed);
  for (size_t position = 1;; ++position) {
    std::optional<uint32_t> a, b;
    const bool haveA = left.Next(a);
    const bool haveB = right.Next(b);
    if (!haveA && !haveB) return 0;
    // One file ending before the other is a difference too: a truncated list must not pass.
    if (haveA != haveB || !a || !b || *a != *b) return position;
  }
}

}  // namespace lanprobe
