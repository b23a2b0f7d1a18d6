// WinZip AES in counter mode with its HMAC-SHA1. Whole keystream blocks are XORed straight
// into the data (eight at a time through the processor's AES instructions where it has them);
// a block cut by the end of one call leaves its rest for the next.
#include "decode/zip_aes.h"
#include "decode/aes_tables.h"
#include "decode/pbkdf2_sha1.h"
#include "platform/platform.h"

namespace {

enum { ITERATIONS = 1000, MAX_KEY_BYTES = 32 };

uint32_t KeyBytes(int strength) { return 8 + 8 * uint32_t(strength); }

void NextKeystreamBlock(ZipAesCipher *c) {
  for (int i = 0; i < 16 && ++c->counter[i] == 0; i++) {
  }
  AesEncryptBlock(&c->key, c->counter, c->keystream);
  c->keystreamUsed = 0;
}

void XorKeystream(ZipAesCipher *c, uint8_t *data, uint32_t count) {
  while (count && c->keystreamUsed < 16) {
    *data++ ^= c->keystream[c->keystreamUsed++];
    count--;
  }
  if (!count) return;
  uint32_t blocks = count / 16;
#if VSFX_AES_INSTRUCTIONS
  if (blocks && AesInstructionsUsable()) {
    AesCounterXorWithInstructions(&c->key, c->counter, data, blocks);
    data += 16 * blocks;
    count -= 16 * blocks;
    blocks = 0;
  }
#endif
  for (; blocks; blocks--, data += 16, count -= 16) {
    NextKeystreamBlock(c);
    for (int i = 0; i < 16; i++) data[i] ^= c->keystream[i];
  }
  c->keystreamUsed = 16;
  if (count) {
    NextKeystreamBlock(c);
    for (uint32_t i = 0; i < count; i++) data[i] ^= c->keystream[i];
    c->keystreamUsed = count;
  }
}

}  // namespace

uint32_t ZipAesSaltSize(int strength) {
  return strength >= 1 && strength <= 3 ? 4 + 4 * uint32_t(strength) : 0;
}

void ZipAesStart(ZipAesCipher *c, const uint8_t *password, uint32_t passwordLength,
                 const uint8_t *salt, int strength, uint8_t verifier[ZIP_AES_VERIFIER_SIZE]) {
  MemFill(c, 0, sizeof *c);
  c->keystreamUsed = 16;
  if (!ZipAesSaltSize(strength)) {  // callers check the strength first: nothing to derive
    verifier[0] = verifier[1] = 0;
    return;
  }
  const uint32_t keyBytes = KeyBytes(strength);
  uint8_t derived[2 * MAX_KEY_BYTES + ZIP_AES_VERIFIER_SIZE];
  Pbkdf2Sha1(password, passwordLength, salt, ZipAesSaltSize(strength), ITERATIONS, derived,
             2 * keyBytes + ZIP_AES_VERIFIER_SIZE);
  AesExpandKey(&c->key, derived, keyBytes);
  HmacSha1Start(&c->mac, derived + keyBytes, keyBytes);
  verifier[0] = derived[2 * keyBytes];
  verifier[1] = derived[2 * keyBytes + 1];
  MemFill(derived, 0, sizeof derived);
}

void ZipAesDecrypt(ZipAesCipher *c, uint8_t *data, uint32_t count) {
  HmacSha1Add(&c->mac, data, count);
  XorKeystream(c, data, count);
}

void ZipAesEncrypt(ZipAesCipher *c, uint8_t *data, uint32_t count) {
  XorKeystream(c, data, count);
  HmacSha1Add(&c->mac, data, count);
}

void ZipAesFinish(ZipAesCipher *c, uint8_t code[ZIP_AES_MAC_SIZE]) {
  uint8_t mac[20];
  HmacSha1Finish(&c->mac, mac);
  MemCopy(code, mac, ZIP_AES_MAC_SIZE);
  MemFill(mac, 0, sizeof mac);
  MemFill(c, 0, sizeof *c);
}
