// The CRC-32 of ZIP: reflected polynomial 0xEDB88320, pre- and post-inverted.
//
// Every output byte passes through here, so it is built for speed:
// - sixteen bytes per step ("slicing"): table k gives the contribution of a byte followed by k
//   zero bytes, so the sixteen lookups of one step do not wait for each other. The tables
//   (16 KB, zero in the file) are filled on first use; the first is the standard byte table.
// - a long run is cut into four parts of one power-of-two size whose CRCs are computed side by
//   side, in one loop with four independent chains, and then joined: the CRC register is
//   linear, so the register after two parts is the first part's register carried over the
//   second part's length of zero bytes (a multiplication by x^(8n) modulo the polynomial, n a
//   power of two, so one table value) XOR the second part's register started from zero.
// - on x86 processors with carry-less multiplication, whole 16-byte blocks are folded instead
//   (crc32_fold.cpp), much faster again; the tables finish the last block and the tail.
// Loads are little-endian (x86).
#include "core/cpu_features.h"
#include "core/crc32.h"
#include "core/crc32_fold.h"

namespace {

enum { SLICES = 16, LANES = 4, MIN_PART_LOG = 8, MIN_PART = 1 << MIN_PART_LOG };

const uint32_t kPolynomial = 0xEDB88320u;

typedef uint32_t __attribute__((may_alias, aligned(1))) UnalignedU32;

uint32_t crcTables[SLICES][256];
uint32_t powersOfX[32];  // x^(2^k) modulo the polynomial, reflected
int crcTablesBuilt;
bool crcFolding;
CrcFoldConstants foldConstants;

// a * b modulo the polynomial, both reflected (x^0 is the top bit).
uint32_t MultiplyModulo(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = 1u << 31; m; m >>= 1) {
    if (a & m) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x^n modulo the polynomial, reflected.
uint32_t PowerOfX(uint32_t n) {
  uint32_t product = 1u << 31;  // x^0
  for (int k = 0; n; k++, n >>= 1)
    if (n & 1) product = MultiplyModulo(product, powersOfX[k]);
  return product;
}

void BuildCrcTables() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
    crcTables[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; n++)
    for (int k = 1; k < SLICES; k++) {
      const uint32_t previous = crcTables[k - 1][n];
      crcTables[k][n] = (previous >> 8) ^ crcTables[0][previous & 0xFF];
    }
  powersOfX[0] = 1u << 30;  // x^1
  for (int k = 1; k < 32; k++) powersOfX[k] = MultiplyModulo(powersOfX[k - 1], powersOfX[k - 1]);
  // x^(D+32) and x^(D-32) for a distance of D bits, one bit up (see crc32_fold.cpp).
  foldConstants.by64[0] = uint64_t(PowerOfX(512 + 32)) << 1;
  foldConstants.by64[1] = uint64_t(PowerOfX(512 - 32)) << 1;
  foldConstants.by16[0] = uint64_t(PowerOfX(128 + 32)) << 1;
  foldConstants.by16[1] = uint64_t(PowerOfX(128 - 32)) << 1;
  crcFolding = CpuHasCarrylessMultiply();
  crcTablesBuilt = 1;
}

inline uint32_t Load32(const uint8_t *p) { return *reinterpret_cast<const UnalignedU32 *>(p); }

inline uint32_t Step16(uint32_t v, const uint8_t *data) {
  const uint32_t(*t)[256] = crcTables;
  const uint32_t a = Load32(data) ^ v, b = Load32(data + 4), c = Load32(data + 8),
                 d = Load32(data + 12);
  return t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
         t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
         t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
         t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
}

// The register after the bytes, started from v (no inversion).
uint32_t UpdateRegister(uint32_t v, const uint8_t *data, uint32_t length) {
  if (crcFolding && length >= 64) {
    const uint32_t blocks = length & ~15u;
    uint8_t folded[16];
    FoldCrcBlocks(v, data, blocks, &foldConstants, folded);
    v = Step16(0, folded);
    data += blocks;
    length -= blocks;
  }
  while (length >= LANES * MIN_PART) {
    int partLog = MIN_PART_LOG;
    while ((uint32_t(LANES) << (partLog + 1)) <= length) partLog++;
    const uint32_t part = 1u << partLog;
    uint32_t r1 = 0, r2 = 0, r3 = 0;
    for (uint32_t done = 0; done < part; done += 16) {
      v = Step16(v, data + done);
      r1 = Step16(r1, data + part + done);
      r2 = Step16(r2, data + 2 * part + done);
      r3 = Step16(r3, data + 3 * part + done);
    }
    const uint32_t carry = powersOfX[partLog + 3];  // x^(8 * part)
    v = MultiplyModulo(carry, v) ^ r1;
    v = MultiplyModulo(carry, v) ^ r2;
    v = MultiplyModulo(carry, v) ^ r3;
    data += LANES * part;
    length -= LANES * part;
  }
  for (; length >= 16; length -= 16, data += 16) v = Step16(v, data);
  while (length--) v = crcTables[0][(v ^ *data++) & 0xFF] ^ (v >> 8);
  return v;
}

}  // namespace

const uint32_t *GetCrcTable() {
  if (!crcTablesBuilt) BuildCrcTables();
  return crcTables[0];
}

void UseCrcTablesOnly(bool tablesOnly) {
  if (!crcTablesBuilt) BuildCrcTables();
  crcFolding = !tablesOnly && CpuHasCarrylessMultiply();
}

uint32_t Crc32Update(uint32_t crc, const uint8_t *data, uint32_t length) {
  if (!data) return 0;
  if (!crcTablesBuilt) BuildCrcTables();
  return UpdateRegister(crc ^ 0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}
