// The checksum by carry-less multiplication: folding on 128-bit and on 512-bit registers.
#include "common/crc32_kernels.h"

#if defined(__x86_64__)

#include <cpuid.h>
#include <immintrin.h>

#define LANPROBE_TARGET_CLMUL __attribute__((target("pclmul,sse4.1")))
#define LANPROBE_TARGET_VPCLMUL __attribute__((target("pclmul,sse4.1,avx512f,avx512bw,vpclmulqdq")))

namespace lanprobe {
namespace {

// How it works. With the running value c and n bytes of message M, the checksum is
// (c * x^(8n) + M * x^32) mod P, every polynomial taken most significant bit first; adding c
// into the first four message bytes turns that into M' * x^32 mod P. The message is loaded in
// 16-byte lanes, byte-swapped so that bit i of a lane is the coefficient of x^i within it.
// Moving a lane A = H * x^64 + L forward by D bits is A * x^D, congruent modulo P to
// H * (x^(D+64) mod P) + L * (x^D mod P): two 64x32-bit carry-less products that fit a lane
// again and are added (XOR) to the lane D bits further on. Several lanes run side by side, are
// folded onto one at the end, and the last lane is reduced to 32 bits by folding once more and
// a Barrett reduction. Every constant below is derived from the polynomial at compile time.

constexpr uint64_t kPolynomial33 = 0x104C11DB7u;  // P with its x^32 term

// x^n mod P, by n multiplications by x.
constexpr uint64_t XPowMod(unsigned n) {
  uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 32)) r ^= kPolynomial33;
  }
  return r;
}

// floor(x^64 / P) by long division; the first quotient bit (x^32) leaves P's low part behind.
constexpr uint64_t BarrettMu() {
  uint64_t quotient = uint64_t{1} << 32;
  uint64_t rest = (kPolynomial33 & 0xFFFFFFFFu) << 32;
  for (int bit = 63; bit >= 32; --bit)
    if ((rest >> bit) & 1) {
      quotient |= uint64_t{1} << (bit - 32);
      rest ^= kPolynomial33 << (bit - 32);
    }
  return quotient;
}

constexpr uint64_t kMu = BarrettMu();

// Cross-checks against the published constants of this polynomial.
static_assert(XPowMod(128) == 0xE8A45605u && XPowMod(192) == 0xC5B9CD4Cu);
static_assert(XPowMod(512) == 0xE6228B11u && XPowMod(576) == 0x8833794Cu);
static_assert(XPowMod(64) == 0x490D678Du && XPowMod(96) == 0xF200AA66u);
static_assert(kMu == 0x104D101DFu);

// Held in variables so that they are fixed at compile time in every build type.
template <unsigned kPower>
constexpr long long kXPowMod = static_cast<long long>(XPowMod(kPower));

// The pair of constants that moves a lane forward by D bits: low x^D, high x^(D+64).
template <unsigned kDistance>
LANPROBE_TARGET_CLMUL inline __m128i FoldPair() {
  return _mm_set_epi64x(kXPowMod<kDistance + 64>, kXPowMod<kDistance>);
}

LANPROBE_TARGET_CLMUL inline __m128i ByteSwapMask() {
  return _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

LANPROBE_TARGET_CLMUL inline __m128i Load(const unsigned char* p, __m128i swap) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

// acc moved forward by the distance of `k`, plus next.
LANPROBE_TARGET_CLMUL inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x00), _mm_clmulepi64_si128(acc, k, 0x11)), next);
}

// a * x^32 mod P for a 128-bit lane a.
LANPROBE_TARGET_CLMUL inline uint32_t Reduce(__m128i a) {
  const __m128i k = _mm_set_epi64x(kXPowMod<64>, kXPowMod<96>);
  // a * x^32 = hi * x^96 + lo * x^32, below x^96 after the first product.
  const __m128i t =
      _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x01), _mm_slli_si128(_mm_move_epi64(a), 4));
  // The 32 bits above x^64 folded down: below x^64.
  const __m128i u = _mm_xor_si128(_mm_clmulepi64_si128(t, k, 0x11), _mm_move_epi64(t));
  // Barrett: quotient q = ((u >> 32) * mu) >> 32, remainder u + q * P.
  const __m128i b =
      _mm_set_epi64x(static_cast<long long>(kPolynomial33), static_cast<long long>(kMu));
  const __m128i q = _mm_srli_epi64(_mm_clmulepi64_si128(_mm_srli_epi64(u, 32), b, 0x00), 32);
  return static_cast<uint32_t>(
      _mm_cvtsi128_si32(_mm_xor_si128(u, _mm_clmulepi64_si128(q, b, 0x10))));
}

// Folds the whole 16-byte lanes left after `acc`, reduces, and runs the last bytes through
// the tables.
LANPROBE_TARGET_CLMUL uint32_t Finish(__m128i acc, const unsigned char* p, size_t size) {
  const __m128i swap = ByteSwapMask();
  const __m128i k128 = FoldPair<128>();
  for (; size >= 16; size -= 16, p += 16) acc = Fold(acc, k128, Load(p, swap));
  return Crc32Slicing16(Reduce(acc), p, size);
}

// Four lanes, earliest first, folded onto the last one.
LANPROBE_TARGET_CLMUL inline __m128i Combine(__m128i x0, __m128i x1, __m128i x2, __m128i x3) {
  const __m128i k128 = FoldPair<128>();
  const __m128i k256 = FoldPair<256>();
  const __m128i k384 = FoldPair<384>();
  return Fold(x0, k384, Fold(x1, k256, Fold(x2, k128, x3)));
}

LANPROBE_TARGET_VPCLMUL inline __m512i Load512(const unsigned char* p, __m512i swap) {
  return _mm512_shuffle_epi8(_mm512_loadu_si512(p), swap);
}

LANPROBE_TARGET_VPCLMUL inline __m512i Fold512(__m512i acc, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc, k, 0x00),
                                   _mm512_clmulepi64_epi128(acc, k, 0x11), next, 0x96);
}

// The masked forms here and in Lane avoid false uninitialised warnings of the unmasked ones.
LANPROBE_TARGET_VPCLMUL inline __m512i Pair512(__m128i pair) {
  return _mm512_maskz_broadcast_i32x4(0xFFFF, pair);
}

template <int kIndex>
LANPROBE_TARGET_VPCLMUL inline __m128i Lane(__m512i v) {
  return _mm512_maskz_extracti32x4_epi32(0xF, v, kIndex);
}

}  // namespace

LANPROBE_TARGET_CLMUL uint32_t Crc32Clmul128(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (size < 64) return Crc32Slicing16(crc, p, size);
  const __m128i swap = ByteSwapMask();
  __m128i x0 = _mm_xor_si128(Load(p, swap), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
  __m128i x1 = Load(p + 16, swap);
  __m128i x2 = Load(p + 32, swap);
  __m128i x3 = Load(p + 48, swap);
  p += 64;
  size -= 64;
  const __m128i k512 = FoldPair<512>();
  for (; size >= 64; size -= 64, p += 64) {
    x0 = Fold(x0, k512, Load(p, swap));
    x1 = Fold(x1, k512, Load(p + 16, swap));
    x2 = Fold(x2, k512, Load(p + 32, swap));
    x3 = Fold(x3, k512, Load(p + 48, swap));
  }
  return Finish(Combine(x0, x1, x2, x3), p, size);
}

LANPROBE_TARGET_VPCLMUL uint32_t Crc32Clmul512(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (size < 256) return Crc32Clmul128(crc, p, size);
  const __m512i swap = Pair512(ByteSwapMask());
  const __m512i start = _mm512_zextsi128_si512(_mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
  __m512i x0 = _mm512_xor_si512(Load512(p, swap), start);
  __m512i x1 = Load512(p + 64, swap);
  __m512i x2 = Load512(p + 128, swap);
  __m512i x3 = Load512(p + 192, swap);
  p += 256;
  size -= 256;
  const __m512i k2048 = Pair512(FoldPair<2048>());
  for (; size >= 256; size -= 256, p += 256) {
    x0 = Fold512(x0, k2048, Load512(p, swap));
    x1 = Fold512(x1, k2048, Load512(p + 64, swap));
    x2 = Fold512(x2, k2048, Load512(p + 128, swap));
    x3 = Fold512(x3, k2048, Load512(p + 192, swap));
  }
  const __m512i k512 = Pair512(FoldPair<512>());
  const __m512i k1024 = Pair512(FoldPair<1024>());
  const __m512i k1536 = Pair512(FoldPair<1536>());
  __m512i acc = Fold512(x0, k1536, Fold512(x1, k1024, Fold512(x2, k512, x3)));
  for (; size >= 64; size -= 64, p += 64) acc = Fold512(acc, k512, Load512(p, swap));
  // The four lanes of one register hold consecutive 16-byte pieces, earliest in lane 0.
  return Finish(Combine(Lane<0>(acc), Lane<1>(acc), Lane<2>(acc), Lane<3>(acc)), p, size);
}

namespace {

// The processor's features, read with CPUID at the first checksum. The compiler's
// __builtin_cpu_supports would do the same, but it links a constructor into the library that
// probes every feature at load time, which every host pays on start-up (CPUID is slow under
// virtualisation) whether or not it ever computes a checksum.
struct ClmulFeatures {
  bool clmul128 = false;
  bool clmul512 = false;
};

ClmulFeatures ReadClmulFeatures() {
  ClmulFeatures features;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return features;
  constexpr unsigned kPclmul = 1u << 1, kSse41 = 1u << 19, kOsXsave = 1u << 27;
  features.clmul128 = (ecx & kPclmul) != 0 && (ecx & kSse41) != 0;
  if (!features.clmul128 || (ecx & kOsXsave) == 0) return features;
  // The system must save the AVX-512 state: SSE, AVX, opmask and both halves of the ZMM file.
  unsigned xcr0Low = 0, xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  constexpr unsigned kZmmState = 0xE6;
  if ((xcr0Low & kZmmState) != kZmmState) return features;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return features;
  constexpr unsigned kAvx512f = 1u << 16, kAvx512bw = 1u << 30, kVpclmulqdq = 1u << 10;
  features.clmul512 = (ebx & kAvx512f) != 0 && (ebx & kAvx512bw) != 0 && (ecx & kVpclmulqdq) != 0;
  return features;
}

const ClmulFeatures& Features() {
  static const ClmulFeatures features = ReadClmulFeatures();
  return features;
}

}  // namespace

bool Clmul128Supported() {
  return Features().clmul128;
}

bool Clmul512Supported() {
  return Features().clmul512;
}

}  // namespace lanprobe

#endif  // __x86_64__
