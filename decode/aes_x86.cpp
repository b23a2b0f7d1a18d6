// AES with the x86 AES instructions: one instruction per round, and in counter mode eight
// blocks in flight so that the rounds of one hide the latency of the others. x86 is
// little-endian: the counter's low bytes load as one number.
#include "decode/aes.h"
#include "decode/aes_tables.h"
#include "core/cpu_features.h"

namespace {
// 0: not asked yet; 1: usable; 2: not usable (or the tests asked for the tables). One per
// process: what the processor offers does not change.
int g_aesInstructions;
}  // namespace

void UseAesTablesOnly(bool tablesOnly) { g_aesInstructions = tablesOnly ? 2 : 0; }

#if VSFX_AES_INSTRUCTIONS
#include <immintrin.h>

#define VSFX_AES_TARGET __attribute__((target("aes,sse2")))

bool AesInstructionsUsable() {
  int known = __atomic_load_n(&g_aesInstructions, __ATOMIC_RELAXED);
  if (!known) {
    known = CpuHasAesInstructions() ? 1 : 2;
    __atomic_store_n(&g_aesInstructions, known, __ATOMIC_RELAXED);
  }
  return known == 1;
}

namespace {

VSFX_AES_TARGET inline __m128i RoundKey(const AesKey *k, uint32_t r) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(k->roundKeys + 4 * r));
}

// Adds one to a 16-byte little-endian counter: its low 8 bytes as one number, a carry into
// the next byte (after 2^64 blocks: never, but the counter is 16 bytes).
inline void Advance(uint8_t counter[16]) {
  uint64_t low;
  __builtin_memcpy(&low, counter, 8);
  low++;
  __builtin_memcpy(counter, &low, 8);
  for (int i = 8; low == 0 && i < 16 && ++counter[i] == 0; i++) {
  }
}

}  // namespace

VSFX_AES_TARGET void AesEncryptBlockWithInstructions(const AesKey *k, const uint8_t in[16],
                                                     uint8_t out[16]) {
  __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), RoundKey(k, 0));
  for (uint32_t r = 1; r < k->rounds; r++) b = _mm_aesenc_si128(b, RoundKey(k, r));
  b = _mm_aesenclast_si128(b, RoundKey(k, k->rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), b);
}

VSFX_AES_TARGET void AesCounterXorWithInstructions(const AesKey *k, uint8_t counter[16],
                                                   uint8_t *data, uint32_t blocks) {
  const uint32_t rounds = k->rounds;
  // Eight blocks at a time in eight registers: each round's instruction on one block waits
  // for its result on the block before, so the eight keep the unit busy.
  while (blocks >= 8) {
    __m128i b0, b1, b2, b3, b4, b5, b6, b7;
    const __m128i first = RoundKey(k, 0);
#define VSFX_NEXT_COUNTER(b)                                                        \
  Advance(counter);                                                                 \
  b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(counter)), first)
    VSFX_NEXT_COUNTER(b0);
    VSFX_NEXT_COUNTER(b1);
    VSFX_NEXT_COUNTER(b2);
    VSFX_NEXT_COUNTER(b3);
    VSFX_NEXT_COUNTER(b4);
    VSFX_NEXT_COUNTER(b5);
    VSFX_NEXT_COUNTER(b6);
    VSFX_NEXT_COUNTER(b7);
#undef VSFX_NEXT_COUNTER
    for (uint32_t r = 1; r < rounds; r++) {
      const __m128i key = RoundKey(k, r);
      b0 = _mm_aesenc_si128(b0, key);
      b1 = _mm_aesenc_si128(b1, key);
      b2 = _mm_aesenc_si128(b2, key);
      b3 = _mm_aesenc_si128(b3, key);
      b4 = _mm_aesenc_si128(b4, key);
      b5 = _mm_aesenc_si128(b5, key);
      b6 = _mm_aesenc_si128(b6, key);
      b7 = _mm_aesenc_si128(b7, key);
    }
    const __m128i last = RoundKey(k, rounds);
    __m128i *p = reinterpret_cast<__m128i *>(data);
#define VSFX_XOR_BLOCK(i, b) \
  _mm_storeu_si128(p + i, _mm_xor_si128(_mm_loadu_si128(p + i), _mm_aesenclast_si128(b, last)))
    VSFX_XOR_BLOCK(0, b0);
    VSFX_XOR_BLOCK(1, b1);
    VSFX_XOR_BLOCK(2, b2);
    VSFX_XOR_BLOCK(3, b3);
    VSFX_XOR_BLOCK(4, b4);
    VSFX_XOR_BLOCK(5, b5);
    VSFX_XOR_BLOCK(6, b6);
    VSFX_XOR_BLOCK(7, b7);
#undef VSFX_XOR_BLOCK
    data += 128;
    blocks -= 8;
  }
  for (; blocks; blocks--, data += 16) {
    Advance(counter);
    uint8_t stream[16];
    AesEncryptBlockWithInstructions(k, counter, stream);
    for (int i = 0; i < 16; i++) data[i] ^= stream[i];
  }
}

#endif
