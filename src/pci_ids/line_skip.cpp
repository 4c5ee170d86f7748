// Passing over the nested lines of a pci.ids text many at a time.
#include "pci_ids/line_skip.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lanprobe {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// The four hex digits of `id` as lower-case bytes, in memory order.
uint32_t LowerHex(uint16_t id) {
  constexpr char kDigits[] = "0123456789abcdef";
  const char text[4] = {kDigits[(id >> 12) & 0xF], kDigits[(id >> 8) & 0xF],
                        kDigits[(id >> 4) & 0xF], kDigits[id & 0xF]};
  uint32_t word = 0;
  std::memcpy(&word, text, sizeof word);
  return word;
}

// Whether the line after the line end at `end` of `bytes` may be one not to pass over. Bytes
// past the end of `bytes` are unknown: such a line is left to the exact check.
bool MayStop(const char* bytes, size_t size, size_t end, const uint32_t* entry) {
  if (end + 1 >= size || bytes[end + 1] != '\t') return true;
  if (entry == nullptr) return false;
  if (end + 6 > size) return true;
  uint32_t word = 0;
  std::memcpy(&word, bytes + end + 2, sizeof word);
  // Setting bit 5 makes upper-case hex digits lower-case and leaves digits as they are; the
  // few other bytes it maps onto digits are sorted out by the exact check.
  return (word | 0x20202020u) == *entry;
}

#if defined(__x86_64__)
// Whether the processor and the system support AVX2, read with CPUID once.
bool HasAvx2() {
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
    if ((ecx & kOsXsave) == 0 || (ecx & kAvx) == 0) return false;
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    constexpr unsigned kYmmState = 0x6;  // SSE and AVX state saved by the system
    if ((xcr0Low & kYmmState) != kYmmState) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned kAvx2 = 1u << 5;
    return (ebx & kAvx2) != 0;
  }();
  return has;
}

__attribute__((target("avx2"))) inline __m256i Load32(const char* bytes, size_t from) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + from));
}

// Thirty-two bytes at a time, as FirstStop does sixteen: from `at` while a whole step and the
// five bytes after it fit; `at` is left where it stopped looking.
__attribute__((target("avx2"))) size_t FirstStopWide(const char* bytes, size_t size,
                                                     const uint32_t* entry, size_t& at) {
  const __m256i newline = _mm256_set1_epi8('\n');
  const __m256i tab = _mm256_set1_epi8('\t');
  const __m256i lower = _mm256_set1_epi8(0x20);
  __m256i digits[4] = {};
  if (entry != nullptr) {
    char hex[4];
    std::memcpy(hex, entry, sizeof hex);
    for (size_t i = 0; i < 4; ++i) digits[i] = _mm256_set1_epi8(hex[i]);
  }
  for (; at + 32 + 5 <= size; at += 32) {
    auto ends =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load32(bytes, at), newline)));
    if (ends == 0) continue;
    __m256i stop =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(Load32(bytes, at + 1), tab), _mm256_set1_epi8(-1));
    if (entry != nullptr) {
      __m256i same = _mm256_set1_epi8(-1);
      for (size_t i = 0; i < 4; ++i) {
        same = _mm256_and_si256(
            same, _mm256_cmpeq_epi8(_mm256_or_si256(Load32(bytes, at + 2 + i), lower), digits[i]));
      }
      stop = _mm256_or_si256(stop, same);
    }
    ends &= static_cast<unsigned>(_mm256_movemask_epi8(stop));
    if (ends != 0) return at + static_cast<size_t>(__builtin_ctz(ends));
  }
  return kNone;
}
#endif

// The first line end in `bytes` after which a line may start that is not passed over.
size_t FirstStop(const char* bytes, size_t size, const uint32_t* entry) {
  size_t at = 0;
#if defined(__x86_64__)
  if (HasAvx2()) {
    if (const size_t stop = FirstStopWide(bytes, size, entry, at); stop != kNone) return stop;
  }
#endif
#if defined(__SSE2__)
  // Sixteen bytes at a time, each line end checked against the bytes after it all at once:
  // most blocks of a vendor's devices hold no line end worth a look.
  const auto load = [bytes](size_t from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
  };
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lower = _mm_set1_epi8(0x20);
  __m128i digits[4] = {};
  if (entry != nullptr) {
    char hex[4];
    std::memcpy(hex, entry, sizeof hex);
    for (size_t i = 0; i < 4; ++i) digits[i] = _mm_set1_epi8(hex[i]);
  }
  // The bytes read reach five past the block: the tab and the id after a line end.
  for (; at + 16 + 5 <= size; at += 16) {
    auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(at), newline)));
    if (ends == 0) continue;
    __m128i stop = _mm_andnot_si128(_mm_cmpeq_epi8(load(at + 1), tab), _mm_set1_epi8(-1));
    if (entry != nullptr) {
      __m128i same = _mm_set1_epi8(-1);
      for (size_t i = 0; i < 4; ++i) {
        same =
            _mm_and_si128(same, _mm_cmpeq_epi8(_mm_or_si128(load(at + 2 + i), lower), digits[i]));
      }
      stop = _mm_or_si128(stop, same);
    }
    ends &= static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (ends != 0) return at + static_cast<size_t>(__builtin_ctz(ends));
  }
#endif
  while (at < size) {
    const void* found = std::memchr(bytes + at, '\n', size - at);
    if (found == nullptr) break;
    const auto end = static_cast<size_t>(static_cast<const char*>(found) - bytes);
    if (MayStop(bytes, size, end, entry)) return end;
    at = end + 1;
  }
  return kNone;
}

// Whether the line at `at` is passed over, read exactly.
bool PassedOver(const ChunkedText& text, size_t at, const std::optional<uint16_t>& entry) {
  const std::string_view start = text.View(at, at + 6);
  if (start.empty() || start[0] != '\t') return false;
  if (!entry || start.size() < 5 || start[1] == '\t') return true;
  const std::optional<uint16_t> id = HexId(start.substr(1), 4);
  if (!id) return true;
  return *id != *entry;
}

}  // namespace

size_t SkipTabLines(const ChunkedText& text, size_t at, size_t limit,
                    std::optional<uint16_t> entry) {
  const uint32_t lowerHex = entry ? LowerHex(*entry) : 0;
  const uint32_t* const pattern = entry ? &lowerHex : nullptr;
  limit = std::min(limit, text.size());
  while (at < limit && PassedOver(text, at, entry)) {
    // The next line end that may start a line not passed over, looked for within the chunks
    // the text is read in: one view at a time.
    size_t from = at;
    for (;;) {
      if (from >= limit) return limit;
      const std::string_view part = text.View(from, text.ChunkEnd(from));
      const size_t stop = FirstStop(part.data(), part.size(), pattern);
      if (stop != kNone) {
        at = from + stop + 1;
        break;
      }
      from += part.size();
    }
  }
  return at;
}

std::optional<uint16_t> HexId(std::string_view text, size_t count) {
  if (text.size() < count) return std::nullopt;
  uint16_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = static_cast<uint16_t>(value * 16 + digit);
  }
  return value;
}

}  // namespace lanprobe
