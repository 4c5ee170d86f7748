// The table-driven checksum kernels: one byte per step, and sixteen bytes per step.
#include <array>

#include "common/crc32_kernels.h"

namespace lanprobe {
namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;

// kTables[k][b] is the checksum contribution of byte b followed by k zero bytes, i.e.
// b(x) * x^(32 + 8k) mod P; row 0 is the classic byte-at-a-time table.
using Tables = std::array<std::array<uint32_t, 256>, 16>;

constexpr Tables MakeTables() {
  Tables tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ kPolynomial : crc << 1;
    tables[0][byte] = crc;
  }
  for (size_t k = 1; k < tables.size(); ++k)
    for (uint32_t byte = 0; byte < 256; ++byte) {
      const uint32_t previous = tables[k - 1][byte];
      tables[k][byte] = (previous << 8) ^ tables[0][previous >> 24];
    }
  return tables;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint32_t Crc32Bytewise(uint32_t crc, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ kTables[0][(crc >> 24) ^ bytes[i]];
  return crc;
}

uint32_t Crc32Slicing16(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  const auto& t = kTables;
  for (; size >= 16; size -= 16, p += 16) {
    // The running value lines up with the first four bytes, most significant first.
    const uint32_t head =
        crc ^ (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]});
    crc = t[15][head >> 24] ^ t[14][(head >> 16) & 0xFF] ^ t[13][(head >> 8) & 0xFF] ^
          t[12][head & 0xFF] ^ t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^
          t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^
          t[0][p[15]];
  }
  return Crc32Bytewise(crc, p, size);
}

}  // namespace lanprobe
