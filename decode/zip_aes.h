// WinZip AES (AE-1, AE-2): keys from PBKDF2-HMAC-SHA1 (1,000 iterations) over the password
// and the entry's salt, giving the AES key, the authentication key and a 2-byte password
// verifier; AES in counter mode (a 16-byte little-endian counter, 1 for the first block);
// HMAC-SHA1 over the encrypted bytes, its first 10 bytes stored after the data.
#pragma once
#include <stdint.h>
#include "decode/aes.h"
#include "decode/hmac_sha1.h"

enum { ZIP_AES_VERIFIER_SIZE = 2, ZIP_AES_MAC_SIZE = 10, ZIP_AES_EXTRA_ID = 0x9901, METHOD_AES = 99 };

struct ZipAesCipher {
  AesKey key;
  HmacSha1 mac;
  uint8_t counter[16];
  uint8_t keystream[16];
  uint32_t keystreamUsed;  // bytes of keystream already XORed (16: none left)
};

// Strength 1, 2, 3 (AES-128, -192, -256) -> 8, 12, 16; else 0.
uint32_t ZipAesSaltSize(int strength);
// Derives the keys; verifier receives the 2 bytes they give, to compare with the stored ones.
void ZipAesStart(ZipAesCipher *c, const uint8_t *password, uint32_t passwordLength,
                 const uint8_t *salt, int strength, uint8_t verifier[ZIP_AES_VERIFIER_SIZE]);
// In place: the MAC over the ciphertext, then the keystream XORed.
void ZipAesDecrypt(ZipAesCipher *c, uint8_t *data, uint32_t count);
// In place: the keystream XORed, then the MAC over the ciphertext.
void ZipAesEncrypt(ZipAesCipher *c, uint8_t *data, uint32_t count);
// The authentication code; then zeroes the keys it held.
void ZipAesFinish(ZipAesCipher *c, uint8_t code[ZIP_AES_MAC_SIZE]);
