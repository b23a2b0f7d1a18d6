// HMAC-SHA1 (RFC 2104): WinZip AES's authentication code and the step of its key derivation.
#pragma once
#include <stdint.h>
#include "decode/sha1.h"

// The inner and outer hashes, each started with its padded key.
struct HmacSha1 {
  Sha1 inner;
  Sha1 outer;
};

void HmacSha1Start(HmacSha1 *h, const uint8_t *key, uint32_t keyLength);
void HmacSha1Add(HmacSha1 *h, const uint8_t *data, uint32_t count);
void HmacSha1Finish(HmacSha1 *h, uint8_t mac[20]);
