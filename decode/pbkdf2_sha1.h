// PBKDF2 with HMAC-SHA1 (RFC 8018): WinZip AES's keys from the password and the entry's salt.
#pragma once
#include <stdint.h>

void Pbkdf2Sha1(const uint8_t *password, uint32_t passwordLength, const uint8_t *salt,
                uint32_t saltLength, uint32_t iterations, uint8_t *out, uint32_t outLength);
