// SHA-1 with the x86 SHA extensions: four rounds per instruction, the message schedule in
// four registers. Picked at run time where the processor has them.
#include "decode/sha1_blocks.h"
#include "core/cpu_features.h"

namespace {
// 0: not asked yet; 1: usable; 2: not usable (or the tests asked for the portable rounds).
// One per process: what the processor offers does not change.
int g_sha1Extensions;
}  // namespace

void UseSha1PortableOnly(bool portable) { g_sha1Extensions = portable ? 2 : 0; }

#if VSFX_SHA1_EXTENSIONS
#include <immintrin.h>

#define VSFX_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

bool Sha1ExtensionsUsable() {
  int known = __atomic_load_n(&g_sha1Extensions, __ATOMIC_RELAXED);
  if (!known) {
    known = CpuHasSha1Extensions() ? 1 : 2;
    __atomic_store_n(&g_sha1Extensions, known, __ATOMIC_RELAXED);
  }
  return known == 1;
}

namespace {

// The next four schedule words from the four before them, in place of the oldest four.
VSFX_SHA_TARGET inline __m128i NextWords(__m128i oldest, __m128i older, __m128i old, __m128i last) {
  return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(oldest, older), old), last);
}

}  // namespace

VSFX_SHA_TARGET void Sha1BlocksWithExtensions(uint32_t state[5], const uint8_t *data,
                                              uint32_t blocks) {
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0x1B);
  __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);
  for (; blocks; blocks--, data += 64) {
    const __m128i abcdStart = abcd, eStart = e;
    __m128i m[4];
    for (int i = 0; i < 4; i++)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * i)), reverse);
    __m128i before = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e, m[0]), 0);
    // Each group of four rounds: its words (with E from the group before) and the function.
#define VSFX_SHA1_GROUP(k, f)                                                                 \
  do {                                                                                        \
    if (k >= 4) m[k & 3] = NextWords(m[k & 3], m[(k + 1) & 3], m[(k + 2) & 3], m[(k + 3) & 3]); \
    __m128i words = _mm_sha1nexte_epu32(before, m[k & 3]);                                    \
    before = abcd;                                                                            \
    abcd = _mm_sha1rnds4_epu32(abcd, words, f);                                               \
  } while (0)
    VSFX_SHA1_GROUP(1, 0); VSFX_SHA1_GROUP(2, 0); VSFX_SHA1_GROUP(3, 0); VSFX_SHA1_GROUP(4, 0);
    VSFX_SHA1_GROUP(5, 1); VSFX_SHA1_GROUP(6, 1); VSFX_SHA1_GROUP(7, 1); VSFX_SHA1_GROUP(8, 1);
    VSFX_SHA1_GROUP(9, 1); VSFX_SHA1_GROUP(10, 2); VSFX_SHA1_GROUP(11, 2); VSFX_SHA1_GROUP(12, 2);
    VSFX_SHA1_GROUP(13, 2); VSFX_SHA1_GROUP(14, 2); VSFX_SHA1_GROUP(15, 3); VSFX_SHA1_GROUP(16, 3);
    VSFX_SHA1_GROUP(17, 3); VSFX_SHA1_GROUP(18, 3); VSFX_SHA1_GROUP(19, 3);
#undef VSFX_SHA1_GROUP
    e = _mm_sha1nexte_epu32(before, eStart);
    abcd = _mm_add_epi32(abcd, abcdStart);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e, 3));
}

#endif
