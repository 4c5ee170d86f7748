// A text whose bytes are read in fixed chunks at the first look at them.
#include "pci_ids/chunked_text.h"

#include <algorithm>

namespace lanprobe {
namespace {

// A text that is all there is one chunk as large as any text can be.
constexpr unsigned kWholeShift = 63;

// How many chunks a read takes at most when a scan goes on from the chunk before.
constexpr size_t kScanReadAhead = 4;

}  // namespace

ChunkedText::ChunkedText(std::string_view whole)
    : data_(whole.data()), writable_(nullptr), size_(whole.size()), chunkShift_(kWholeShift) {}

ChunkedText::ChunkedText(char* memory, size_t size, unsigned chunkShift, Fill fill)
    : data_(memory),
      writable_(memory),
      size_(size),
      chunkShift_(std::min(chunkShift, kWholeShift)),
      fill_(std::move(fill)),
      chunkCount_(size == 0 ? 0 : ((size - 1) >> chunkShift_) + 1),
      present_(std::make_unique<std::atomic<bool>[]>(chunkCount_)) {}

void ChunkedText::Read(size_t chunk) const {
  std::lock_guard<std::mutex> lock(readMutex_);
  if (present_[chunk].load(std::memory_order_relaxed)) return;  // another thread was first
  // A look that has just read the chunk before is a scan that goes on (a vendor's block is
  // read line by line): the next few chunks come with this one, in one read.
  size_t last = chunk;
  if (chunk > 0 && present_[chunk - 1].load(std::memory_order_relaxed)) {
    while (last + 1 < chunkCount_ && last + 1 - chunk < kScanReadAhead &&
           !present_[last + 1].load(std::memory_order_relaxed)) {
      ++last;
    }
  }
  const size_t from = chunk << chunkShift_;
  const size_t to = std::min((last + 1) << chunkShift_, size_);
  fill_(from, std::span<char>(writable_ + from, to - from));
  chunksRead_.fetch_add(last - chunk + 1, std::memory_order_relaxed);
  // Publishes the bytes: a thread that sees a flag sees them too.
  for (size_t read = chunk; read <= last; ++read) {
    present_[read].store(true, std::memory_order_release);
  }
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
