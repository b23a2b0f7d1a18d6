// The traditional PKWARE cipher: three keys seeded from the password, advanced by each plain
// byte. The buffered input applies DecryptBytes to an encrypted entry's bytes as it reads them;
// the password check (decode/decrypt.cpp) and writers of encrypted entries (the maker) use the
// rest. g_session.crcTable must be set.
#pragma once
#include <stdint.h>

// Seeds g_session.keys from a password.
void SeedKeys(const char *password);
// Decrypts count bytes in place and advances the keys with each plain byte.
void DecryptBytes(uint8_t *data, int32_t count);
// Encrypts in place, advancing the keys with each plain byte.
void EncryptBytes(uint8_t *data, int32_t count);
