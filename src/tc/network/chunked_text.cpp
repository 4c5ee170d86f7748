// A text whose bytes are read in fixed chunks at the first look at them.
#include "tc/network/chunked_text.h"

#include <algorithm>

namespace lanprobe {
namespace {

// A text that is all there is one chunk as large as any text can be.
constexpr unsigned kWholeShift = 63;

}  // namespace

ChunkedText::ChunkedText(std::string_view whole)
    : data_(whole.data()), writable_(nullptr), size_(whole.size()), chunkShift_(kWholeShift) {}

ChunkedText::ChunkedText(char* memory, size_t size, unsigned chunkShift, Fill fill)
    : data_(memory),
      writable_(memory),
      size_(size),
      chunkShift_(std::min(chunkShift, kWholeShift)),
      fill_(std::move(fill)),
      present_(
          std::make_unique<std::atomic<bool>[]>(size == 0 ? 0 : ((size - 1) >> chunkShift_) + 1)) {}

void ChunkedText::Read(size_t chunk) const {
  std::lock_guard<std::mutex> lock(readMutex_);
  if (present_[chunk].load(std::memory_order_relaxed)) return;  // another thread was first
  const size_t from = chunk << chunkShift_;
  const size_t length = std::min(size_t{1} << chunkShift_, size_ - from);
  fill_(from, std::span<char>(writable_ + from, length));
  chunksRead_.fetch_add(1, std::memory_order_relaxed);
  // Publishes the bytes: a thread that sees the flag sees them too.
  present_[chunk].store(true, std::memory_order_release);
}

void ChunkedText::Need(size_t from, size_t to) const {
  if (!present_ || from >= to) return;
  for (size_t chunk = from >> chunkShift_; (chunk << chunkShift_) < to; ++chunk) {
    if (!Present(chunk)) Read(chunk);
  }
}

std::string_view ChunkedText::View(size_t from, size_t to) const {
  to = std::min(to, size_);
  from = std::min(from, to);
  Need(from, to);
  return {data_ + from, to - from};
}

size_t ChunkedText::Find(char c, size_t from) const {
  while (from < size_) {
    // Up to the end of the chunk that `from` lies in.
    const size_t end = ChunkEnd(from);
    Need(from, end);
    if (const void* found = std::memchr(data_ + from, c, end - from)) {
      return static_cast<size_t>(static_cast<const char*>(found) - data_);
    }
    from = end;
  }
  return size_;
}

}  // namespace lanprobe
