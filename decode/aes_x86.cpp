// AES with the x86 AES instructions: one instruction per round, and in counter mode eight
// blocks in flight so that the rounds of one hide the latency of the others.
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

// Adds one to a 16-byte little-endian counter.
inline void Advance(uint8_t counter[16]) {
  for (int i = 0; i < 16 && ++counter[i] == 0; i++) {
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
  enum { LANES = 8 };
  const uint32_t rounds = k->rounds;
  __m128i keys[15];
  for (uint32_t r = 0; r <= rounds; r++) keys[r] = RoundKey(k, r);
  while (blocks) {
    const uint32_t lanes = blocks < uint32_t(LANES) ? blocks : uint32_t(LANES);
    __m128i b[LANES];
    for (uint32_t i = 0; i < lanes; i++) {
      Advance(counter);
      b[i] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(counter)), keys[0]);
    }
    if (lanes == LANES) {
      for (uint32_t r = 1; r < rounds; r++)
        for (int i = 0; i < LANES; i++) b[i] = _mm_aesenc_si128(b[i], keys[r]);
      for (int i = 0; i < LANES; i++) b[i] = _mm_aesenclast_si128(b[i], keys[rounds]);
    } else {
      for (uint32_t r = 1; r < rounds; r++)
        for (uint32_t i = 0; i < lanes; i++) b[i] = _mm_aesenc_si128(b[i], keys[r]);
      for (uint32_t i = 0; i < lanes; i++) b[i] = _mm_aesenclast_si128(b[i], keys[rounds]);
    }
    for (uint32_t i = 0; i < lanes; i++) {
      __m128i *p = reinterpret_cast<__m128i *>(data + 16 * i);
      _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), b[i]));
    }
    data += 16 * lanes;
    blocks -= lanes;
  }
}

#endif
