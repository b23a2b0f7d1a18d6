// CRC-32 by carry-less multiplication (PCLMULQDQ), on x86 processors that have it.
//
// The data is read in 16-byte blocks. A block's value A, moved D bits further along the data,
// becomes A * x^D modulo the polynomial; writing A = H * x^64 + L, the product
// H * x^(D+32) * x^32 + L * x^(D-32) * x^32 has at most 127 bits and is congruent to it, so it
// can simply be XORed into the block D bits on. Four accumulators move 64 bytes at a time; at
// the end they fold into one, which the caller runs through the byte tables. The constants are
// computed by the table code (crc32.cpp) from the same polynomial.
//
// In the reflected bit order of ZIP's CRC, the low quadword of a block holds its higher
// powers (H), and a carry-less product comes out one bit lower than a plain one; storing each
// constant shifted up by one bit (33 bits wide) makes both come out right.
#include "core/crc32_fold.h"

#if defined(__i386__) || defined(__x86_64__)

namespace {

typedef long long Quads __attribute__((vector_size(16)));
typedef long long UnalignedQuads __attribute__((vector_size(16), aligned(1), may_alias));

#define VSFX_FOLD_TARGET __attribute__((target("sse2,pclmul")))

VSFX_FOLD_TARGET inline Quads LoadBlock(const uint8_t *p) {
  return *reinterpret_cast<const UnalignedQuads *>(p);
}

// a moved on by the distance the constants k stand for.
VSFX_FOLD_TARGET inline Quads Fold(Quads a, Quads k) {
  return __builtin_ia32_pclmulqdq128(a, k, 0x00) ^ __builtin_ia32_pclmulqdq128(a, k, 0x11);
}

}  // namespace

// A 32-bit Windows caller may leave the stack only 4-byte aligned.
VSFX_FOLD_TARGET __attribute__((force_align_arg_pointer)) void FoldCrcBlocks(
    uint32_t start, const uint8_t *data, uint32_t length, const CrcFoldConstants *constants,
    uint8_t *folded) {
  const Quads by64 = {(long long)constants->by64[0], (long long)constants->by64[1]};
  const Quads by16 = {(long long)constants->by16[0], (long long)constants->by16[1]};
  Quads x0 = LoadBlock(data);
  x0 ^= Quads{(long long)start, 0};
  const uint8_t *const end = data + length;
  data += 16;
  if (length >= 64) {
    Quads x1 = LoadBlock(data), x2 = LoadBlock(data + 16), x3 = LoadBlock(data + 32);
    for (data += 48; end - data >= 64; data += 64) {
      x0 = Fold(x0, by64) ^ LoadBlock(data);
      x1 = Fold(x1, by64) ^ LoadBlock(data + 16);
      x2 = Fold(x2, by64) ^ LoadBlock(data + 32);
      x3 = Fold(x3, by64) ^ LoadBlock(data + 48);
    }
    x0 = Fold(x0, by16) ^ x1;
    x0 = Fold(x0, by16) ^ x2;
    x0 = Fold(x0, by16) ^ x3;
  }
  for (; data < end; data += 16) x0 = Fold(x0, by16) ^ LoadBlock(data);
  *reinterpret_cast<UnalignedQuads *>(folded) = x0;
}

#else

void FoldCrcBlocks(uint32_t, const uint8_t *, uint32_t, const CrcFoldConstants *, uint8_t *) {}

#endif
