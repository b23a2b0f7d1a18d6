// SHA-1 as RFC 3174 gives it: 80 rounds per 64-byte block, the message schedule kept in a
// ring of 16 words. Whole blocks are hashed straight from the caller's bytes.
#include "decode/sha1.h"
#include "decode/sha1_blocks.h"
#include "platform/platform.h"

namespace {

// n must be 1 to 31, since a shift by 32 is undefined; the rounds only use 1, 5 and 30.
inline uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBigEndian(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void StoreBigEndian(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void PortableBlocks(uint32_t state[5], const uint8_t *data, uint32_t blocks) {
  for (; blocks; blocks--, data += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; i++) w[i] = LoadBigEndian(data + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int t = 0; t < 80; t++) {
      uint32_t x;
      if (t < 16) {
        x = w[t];
      } else {
        // The ring holds only the last 16 words, so slots (t+13), (t+8), (t+2) and t, masked by
        // 15, are words t-3, t-8, t-14 and t-16. For t=16 that is slots 13, 8, 2 and 0. The result
        // then overwrites slot t&15, which held t-16 and is no longer needed.
        x = Rotate(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
        w[t & 15] = x;
      }
      uint32_t f, k;
      if (t < 20) f = ((c ^ d) & b) ^ d, k = 0x5A827999u;
      else if (t < 40) f = b ^ c ^ d, k = 0x6ED9EBA1u;
      else if (t < 60) f = (b & c) | ((b | c) & d), k = 0x8F1BBCDCu;
      else f = b ^ c ^ d, k = 0xCA62C1D6u;
      uint32_t next = Rotate(a, 5) + f + e + x + k;
      e = d;
      d = c;
      c = Rotate(b, 30);
      b = a;
      a = next;
    }
    // Adding the block's result back into the chaining state links each block to the next.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

}  // namespace

void Sha1Blocks(uint32_t state[5], const uint8_t *data, uint32_t blocks) {
#if VSFX_SHA1_EXTENSIONS
  // The flag is asked once per process, and either path gives the same state.
  if (Sha1ExtensionsUsable()) {
    Sha1BlocksWithExtensions(state, data, blocks);
    return;
  }
#endif
  PortableBlocks(state, data, blocks);
}

void Sha1Start(Sha1 *s) {
  s->state[0] = 0x67452301u;
  s->state[1] = 0xEFCDAB89u;
  s->state[2] = 0x98BADCFEu;
  s->state[3] = 0x10325476u;
  s->state[4] = 0xC3D2E1F0u;
  s->length = 0;
}

void Sha1Add(Sha1 *s, const uint8_t *data, uint32_t count) {
  uint32_t held = uint32_t(s->length) & 63;
  s->length += count;
  if (held) {
    uint32_t take = 64 - held < count ? 64 - held : count;
    MemCopy(s->block + held, data, take);
    data += take;
    count -= take;
    // The held block is still short of 64 bytes, so nothing is hashed until a later call fills it.
    if (held + take < 64) return;
    Sha1Blocks(s->state, s->block, 1);
  }
  if (count >= 64) {
    Sha1Blocks(s->state, data, count / 64);
    // For example, count 150 hashes 2 blocks, advances 128 bytes and keeps 22 for the next call.
    data += count & ~63u;
    count &= 63;
  }
  if (count) MemCopy(s->block, data, count);
}

void Sha1Finish(Sha1 *s, uint8_t digest[20]) {
  uint64_t bits = s->length * 8;
  uint32_t held = uint32_t(s->length) & 63;
  s->block[held++] = 0x80;
  // The 8-byte length must fit after the 0x80 marker. With 60 bytes held, the marker brings held
  // to 61, so this block is padded and hashed, and the length goes into a fresh zeroed block.
  if (held > 56) {
    MemFill(s->block + held, 0, 64 - held);
    Sha1Blocks(s->state, s->block, 1);
    held = 0;
  }
  MemFill(s->block + held, 0, 56 - held);
  StoreBigEndian(s->block + 56, uint32_t(bits >> 32));
  StoreBigEndian(s->block + 60, uint32_t(bits));
  Sha1Blocks(s->state, s->block, 1);
  for (int i = 0; i < 5; i++) StoreBigEndian(digest + 4 * i, s->state[i]);
}
