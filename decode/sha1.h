// SHA-1 (RFC 3174): the hash under WinZip AES's key derivation and authentication code.
#pragma once
#include <stdint.h>

struct Sha1 {
  uint32_t state[5];
  uint64_t length;    // bytes added so far
  uint8_t block[64];  // the bytes of an unfinished block (length % 64 of them)
};

void Sha1Start(Sha1 *s);
void Sha1Add(Sha1 *s, const uint8_t *data, uint32_t count);
// The digest; s must be started again before further use.
void Sha1Finish(Sha1 *s, uint8_t digest[20]);
