// A growing text buffer for reading and writing large XML documents: its memory
// is mapped on its own and grows by remapping, so that growing copies nothing and
// only the bytes written are ever touched.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace lanprobe {

class XmlTextBuffer {
 public:
  XmlTextBuffer() = default;
  ~XmlTextBuffer();
  XmlTextBuffer(const XmlTextBuffer&) = delete;
  XmlTextBuffer& operator=(const XmlTextBuffer&) = delete;

  // The appends a writer uses, as std::string names them; they raise std::bad_alloc.
  void append(const char* data, size_t count) {
    if (count == 0) return;  // before the first mapping there is no memory to copy to
    Reserve(count);
    std::memcpy(data_ + size_, data, count);
    size_ += count;
  }
  void append(size_t count, char c) {
    if (count == 0) return;
    Reserve(count);
    std::memset(data_ + size_, c, count);
    size_ += count;
  }
  void push_back(char c) {
    Reserve(1);
    data_[size_++] = c;
  }

  /// At least `count` bytes of room after the content, for a reader to fill
  /// and then Commit; raises std::bad_alloc.
  std::span<char> Room(size_t count) {
    Reserve(count);
    return {data_ + size_, capacity_ - size_};
  }
  /// The first `count` bytes of the room become content.
  void Commit(size_t count) { size_ += count; }

  std::string_view View() const { return {data_, size_}; }
  std::span<char> Span() { return {data_, size_}; }

 private:
  void Reserve(size_t more) {
    if (capacity_ - size_ < more) Grow(more);
  }
  void Grow(size_t more);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace lanprobe
