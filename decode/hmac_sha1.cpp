// HMAC-SHA1: H(K ^ opad, H(K ^ ipad, text)), a key longer than a block hashed first.
#include "decode/hmac_sha1.h"
#include "platform/platform.h"

// A key longer than the 64-byte block is replaced by its 20-byte SHA-1 digest; a shorter one is
// zero-padded, so pad always holds 64 bytes.
void HmacSha1Start(HmacSha1 *h, const uint8_t *key, uint32_t keyLength) {
  uint8_t pad[64];
  MemFill(pad, 0, sizeof pad);
  if (keyLength > 64) {
    Sha1Start(&h->inner);
    Sha1Add(&h->inner, key, keyLength);
    Sha1Finish(&h->inner, pad);
  } else {
    MemCopy(pad, key, keyLength);
  }
  for (int i = 0; i < 64; i++) pad[i] ^= 0x36;
  Sha1Start(&h->inner);
  Sha1Add(&h->inner, pad, 64);
  // XORing with 0x36 ^ 0x5C turns the inner pad into the outer pad in one pass, so the key needs
  // no second copy.
  for (int i = 0; i < 64; i++) pad[i] ^= 0x36 ^ 0x5C;
  Sha1Start(&h->outer);
  Sha1Add(&h->outer, pad, 64);
  // Wipes the key bytes from the stack before returning.
  MemFill(pad, 0, sizeof pad);
}

void HmacSha1Add(HmacSha1 *h, const uint8_t *data, uint32_t count) { Sha1Add(&h->inner, data, count); }

void HmacSha1Finish(HmacSha1 *h, uint8_t mac[20]) {
  uint8_t innerDigest[20];
  Sha1Finish(&h->inner, innerDigest);
  Sha1Add(&h->outer, innerDigest, 20);
  Sha1Finish(&h->outer, mac);
}
