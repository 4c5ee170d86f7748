// A text whose bytes are read in fixed chunks at the first look at them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

namespace lanprobe {

/// A text of a known size, read chunk by chunk when a look at it first needs the chunk. A chunk
/// is filled once and never changes or moves afterwards, so views into the text stay valid for
/// its lifetime, whatever is read later. Safe to use from several threads.
class ChunkedText {
 public:
  /// Fills `out` with the bytes at `offset`. What it leaves unwritten stays NUL bytes (a source
  /// that came up short).
  using Fill = std::function<void(size_t offset, std::span<char> out)>;

  /// A text that is all there already.
  explicit ChunkedText(std::string_view whole);
  /// `size` bytes at `memory`, zero-filled and writable, read through `fill` in chunks of
  /// 2^`chunkShift` bytes. The memory must outlive the text.
  ChunkedText(char* memory, size_t size, unsigned chunkShift, Fill fill);
  ChunkedText(const ChunkedText&) = delete;
  ChunkedText& operator=(const ChunkedText&) = delete;

  size_t size() const { return size_; }
  /// The bytes from `from` up to `to` (at most the end).
  std::string_view View(size_t from, size_t to) const;
  /// The line that starts at `at`, without its line end; it ends at `at` + its size.
  std::string_view Line(size_t at) const {
    // Most lines lie within one chunk that is there already.
    if (at < size_ && Present(at >> chunkShift_)) {
      const size_t stop = ChunkEnd(at);
      if (const void* end = std::memchr(data_ + at, '\n', stop - at)) {
        return {data_ + at, static_cast<size_t>(static_cast<const char*>(end) - (data_ + at))};
      }
    }
    return View(at, Find('\n', at));
  }
  /// The end of the chunk that `at` lies in (at most the end of the text).
  size_t ChunkEnd(size_t at) const {
    return std::min(((at >> chunkShift_) + 1) << chunkShift_, size_);
  }
  /// The position of the first `c` at or after `from`; size() when there is none.
  size_t Find(char c, size_t from) const;
  /// How many chunks have been read so far.
  size_t ChunksRead() const { return chunksRead_.load(std::memory_order_relaxed); }

 private:
  bool Present(size_t chunk) const {
    return !present_ || present_[chunk].load(std::memory_order_acquire);
  }
  void Need(size_t from, size_t to) const;
  void Read(size_t chunk) const;

  const char* data_;
  char* writable_;  // null for a text that is all there
  size_t size_;
  unsigned chunkShift_;
  Fill fill_;
  size_t chunkCount_ = 0;
  std::unique_ptr<std::atomic<bool>[]> present_;  // per chunk; null when all is there
  mutable std::mutex readMutex_;
  mutable std::atomic<size_t> chunksRead_{0};
};

}  // namespace lanprobe
