// PBKDF2-HMAC-SHA1. The password's padded key blocks are hashed once: every iteration starts
// from copies of those two states, so an iteration costs two SHA-1 blocks (WinZip AES asks
// for 1,000 of them per password tried).
#include "decode/pbkdf2_sha1.h"
#include "decode/hmac_sha1.h"
#include "platform/platform.h"

void Pbkdf2Sha1(const uint8_t *password, uint32_t passwordLength, const uint8_t *salt,
                uint32_t saltLength, uint32_t iterations, uint8_t *out, uint32_t outLength) {
  HmacSha1 keyed, h;
  HmacSha1Start(&keyed, password, passwordLength);
  for (uint32_t blockIndex = 1; outLength; blockIndex++) {
    const uint8_t index[4] = {uint8_t(blockIndex >> 24), uint8_t(blockIndex >> 16),
                              uint8_t(blockIndex >> 8), uint8_t(blockIndex)};
    uint8_t u[20], t[20];
    h = keyed;
    HmacSha1Add(&h, salt, saltLength);
    HmacSha1Add(&h, index, 4);
    HmacSha1Finish(&h, u);
    MemCopy(t, u, 20);
    for (uint32_t i = 1; i < iterations; i++) {
      h = keyed;
      HmacSha1Add(&h, u, 20);
      HmacSha1Finish(&h, u);
      for (int j = 0; j < 20; j++) t[j] ^= u[j];
    }
    uint32_t take = outLength < 20 ? outLength : 20;
    MemCopy(out, t, take);
    out += take;
    outLength -= take;
    MemFill(u, 0, 20);
    MemFill(t, 0, 20);
  }
  MemFill(&keyed, 0, sizeof keyed);
  MemFill(&h, 0, sizeof h);
}
