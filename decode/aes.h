// AES (FIPS-197), the encryption direction only: WinZip AES runs it in counter mode, which
// decrypts by encrypting the counter.
#pragma once
#include <stdint.h>

// The round keys, each column a 32-bit word holding its four bytes little-endian (byte 0 of
// the column in the low bits), as the processor's AES instructions load them.
struct AesKey {
  uint32_t roundKeys[60];
  uint32_t rounds;  // 10, 12 or 14
};

void AesExpandKey(AesKey *k, const uint8_t *key, uint32_t keyBytes);  // 16, 24 or 32
void AesEncryptBlock(const AesKey *k, const uint8_t in[16], uint8_t out[16]);
