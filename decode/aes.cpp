// AES encryption from FIPS-197 with four 1 KB round tables (SubBytes, ShiftRows and
// MixColumns in one lookup per byte), built from the field's arithmetic at first use.
#include "decode/aes.h"
#include "decode/aes_tables.h"
#include "core/little_endian.h"

namespace {

// The tables are the same for every key and every thread: one per process. Built once; a
// second thread arriving first writes the same values.
AesTables g_tables;
int g_tablesBuilt;

inline uint8_t Double(uint8_t x) { return uint8_t((x << 1) ^ ((x >> 7) * 0x1B)); }
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> ((32 - n) & 31)); }

void BuildTables(AesTables *t) {
  // Powers of 3 run through the field's 255 non-zero elements: the inverse of 3^i is 3^(255-i).
  uint8_t power[256], logarithm[256];
  uint8_t x = 1;
  for (int i = 0; i < 255; i++) {
    power[i] = x;
    logarithm[x] = uint8_t(i);
    x ^= Double(x);  // times 3
  }
  for (int a = 0; a < 256; a++) {
    uint8_t inverse = a ? power[(255 - logarithm[a]) % 255] : 0;
    // The affine step: b ^ rotl(b,1) ^ rotl(b,2) ^ rotl(b,3) ^ rotl(b,4) ^ 0x63.
    uint32_t b = inverse;
    b ^= (b << 1) ^ (b << 2) ^ (b << 3) ^ (b << 4);  // the bits past bit 7 fold back below
    uint8_t s = uint8_t((b ^ (b >> 8)) ^ 0x63);
    t->sbox[a] = s;
    uint8_t s2 = Double(s), s3 = uint8_t(s2 ^ s);
    // Column (2s, s, s, 3s), row 0 in the low byte.
    uint32_t column = s2 | (uint32_t(s) << 8) | (uint32_t(s) << 16) | (uint32_t(s3) << 24);
    for (int r = 0; r < 4; r++) t->round[r][a] = RotateLeft(column, 8 * r);
  }
}

inline uint32_t SubWord(const uint8_t *sbox, uint32_t w) {
  return sbox[w & 0xFF] | (uint32_t(sbox[(w >> 8) & 0xFF]) << 8) |
         (uint32_t(sbox[(w >> 16) & 0xFF]) << 16) | (uint32_t(sbox[w >> 24]) << 24);
}

inline void PutU32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

const AesTables *GetAesTables() {
  if (!__atomic_load_n(&g_tablesBuilt, __ATOMIC_ACQUIRE)) {
    BuildTables(&g_tables);
    __atomic_store_n(&g_tablesBuilt, 1, __ATOMIC_RELEASE);
  }
  return &g_tables;
}

void AesExpandKey(AesKey *k, const uint8_t *key, uint32_t keyBytes) {
  const uint8_t *sbox = GetAesTables()->sbox;
  const uint32_t n = keyBytes / 4;
  k->rounds = n + 6;
  uint32_t *w = k->roundKeys;
  for (uint32_t i = 0; i < n; i++) w[i] = GetU32(key + 4 * i);
  uint8_t roundConstant = 1;
  for (uint32_t i = n; i < 4 * (k->rounds + 1); i++) {
    uint32_t t = w[i - 1];
    if (i % n == 0) {
      t = SubWord(sbox, RotateLeft(t, 24)) ^ roundConstant;
      roundConstant = Double(roundConstant);
    } else if (n > 6 && i % n == 4) {
      t = SubWord(sbox, t);
    }
    w[i] = w[i - n] ^ t;
  }
}

void AesEncryptBlock(const AesKey *k, const uint8_t in[16], uint8_t out[16]) {
#if VSFX_AES_INSTRUCTIONS
  if (AesInstructionsUsable()) {
    AesEncryptBlockWithInstructions(k, in, out);
    return;
  }
#endif
  const AesTables *t = GetAesTables();
  const uint32_t *rk = k->roundKeys;
  uint32_t s0 = GetU32(in) ^ rk[0], s1 = GetU32(in + 4) ^ rk[1];
  uint32_t s2 = GetU32(in + 8) ^ rk[2], s3 = GetU32(in + 12) ^ rk[3];
  // Column c of a round takes row r from column c + r (ShiftRows).
#define VSFX_AES_COLUMN(a, b, c, d, key)                                                     \
  (t->round[0][a & 0xFF] ^ t->round[1][(b >> 8) & 0xFF] ^ t->round[2][(c >> 16) & 0xFF] ^ \
   t->round[3][d >> 24] ^ (key))
  for (uint32_t r = 1; r < k->rounds; r++) {
    rk += 4;
    uint32_t t0 = VSFX_AES_COLUMN(s0, s1, s2, s3, rk[0]);
    uint32_t t1 = VSFX_AES_COLUMN(s1, s2, s3, s0, rk[1]);
    uint32_t t2 = VSFX_AES_COLUMN(s2, s3, s0, s1, rk[2]);
    uint32_t t3 = VSFX_AES_COLUMN(s3, s0, s1, s2, rk[3]);
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
#undef VSFX_AES_COLUMN
  rk += 4;
  const uint8_t *sbox = t->sbox;
  // The last round has no MixColumns.
#define VSFX_AES_LAST(a, b, c, d)                                                 \
  (sbox[a & 0xFF] | (uint32_t(sbox[(b >> 8) & 0xFF]) << 8) |                   \
   (uint32_t(sbox[(c >> 16) & 0xFF]) << 16) | (uint32_t(sbox[d >> 24]) << 24))
  PutU32(out, VSFX_AES_LAST(s0, s1, s2, s3) ^ rk[0]);
  PutU32(out + 4, VSFX_AES_LAST(s1, s2, s3, s0) ^ rk[1]);
  PutU32(out + 8, VSFX_AES_LAST(s2, s3, s0, s1) ^ rk[2]);
  PutU32(out + 12, VSFX_AES_LAST(s3, s0, s1, s2) ^ rk[3]);
#undef VSFX_AES_LAST
}
