// Code page 932 <-> UTF-8 conversions through iconv.
#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/code_page.h"
#include "common/debug_log.h"
#include "common/translation.h"

namespace lanprobe {

namespace {

constexpr const char* kCodePage932 = "CP932";
constexpr const char* kUtf8 = "UTF-8";

// How many bytes at the front of `text` make one unit to replace by a single
// '?': a whole well-formed UTF-8 character (when the target cannot hold it), or
// the longest start of one that is still well formed, but at least one byte.
// This keeps a following ASCII character and avoids a '?' per stray byte.
size_t Utf8ReplacementLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  size_t used = 1;
  while (used < length && used < text.size()) {
    const auto byte = static_cast<unsigned char>(text[used]);
    const unsigned char min = used == 1 ? low : 0x80;
    const unsigned char max = used == 1 ? high : 0xBF;
    if (byte < min || byte > max) break;
    ++used;
  }
  return used;
}

class IconvConverter {
 public:
  IconvConverter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~IconvConverter() {
    if (valid()) iconv_close(handle_);
  }
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole text; every input position where iconv stops with a bad
  // or untranslatable sequence is replaced by '?' and skipped, so each step
  // either converts or consumes input and the loop always ends.
  std::string Convert(std::string_view text, bool sourceIsUtf8) {
    std::string result;
    result.reserve(text.size() * 2 + 16);
    char buffer[1024];
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
      char* out = buffer;
      size_t outLeft = sizeof(buffer);
      const size_t rc = iconv(handle_, &in, &inLeft, &out, &outLeft);
      const int error = errno;
      result.append(buffer, static_cast<size_t>(out - buffer));
      if (rc != static_cast<size_t>(-1)) continue;
      if (error == E2BIG) continue;  // the buffer is drained above
      result.push_back('?');
      if (error == EILSEQ) {
        const size_t skip =
            sourceIsUtf8 ? Utf8ReplacementLength(std::string_view(in, inLeft)) : size_t{1};
        in += skip;
        inLeft -= skip;
      } else {
        // EINVAL: an incomplete character at the end; anything else: give up on the rest.
        inLeft = 0;
      }
      iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    }
    char* out = buffer;
    size_t outLeft = sizeof(buffer);
    iconv(handle_, nullptr, nullptr, &out, &outLeft);
    result.append(buffer, static_cast<size_t>(out - buffer));
    return result;
  }

 private:
  iconv_t handle_;
};

std::string ConvertText(std::string_view text, const char* to, const char* from,
                        bool sourceIsUtf8) {
  if (text.empty()) return {};
  IconvConverter converter(to, from);
  if (!converter.valid()) {
    // Without the converter the text stays as it is rather than being lost.
    DebugPrint("code_page: iconv cannot convert from %s to %s\n", from, to);
    return std::string(text);
  }
  return converter.Convert(text, sourceIsUtf8);
}

}  // namespace

std::string ShiftJisToUtf8(std::string_view text) {
  return ConvertText(text, kUtf8, kCodePage932, false);
}

std::string Utf8ToShiftJis(std::string_view text) {
  return ConvertText(text, kCodePage932, kUtf8, true);
}

std::string ToUtf8(std::string_view text) {
  if (CurrentLanguage() == "ja") return ShiftJisToUtf8(text);
  return std::string(text);  // the system code page is the locale's, which is UTF-8
}

}  // namespace lanprobe
