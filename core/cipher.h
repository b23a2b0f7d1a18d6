// The traditional PKWARE cipher: three keys seeded from the password, advanced by each plain
// byte. The buffered input applies DecryptBytes to an encrypted entry's bytes as it reads them;
// the password check (decode/decrypt.cpp) and writers of encrypted entries (the maker) use the
// rest. Each user of the cipher owns its CipherKeys: the maker's threads each seed their own.
#pragma once
#include <stdint.h>

struct CipherKeys {
  uint32_t key[3];           // the three keys, advanced by each plain byte
  const uint32_t *crcTable;  // the CRC-32 table they advance through (set by SeedKeys)
};

// Seeds the keys from a password.
void SeedKeys(CipherKeys *keys, const char *password);
// Decrypts count bytes in place and advances the keys with each plain byte.
void DecryptBytes(CipherKeys *keys, uint8_t *data, int32_t count);
// Encrypts in place, advancing the keys with each plain byte.
void EncryptBytes(CipherKeys *keys, uint8_t *data, int32_t count);

// WinZip AES (decode/zip_aes.h): the input applies it to an entry's bytes as it reads them, so
// the call is declared here, where the input sees it, and provided by decode/zip_aes.cpp, as
// core/front.h's calls are provided by the front above. The input never looks inside it.
struct ZipAesCipher;
void ZipAesDecrypt(ZipAesCipher *c, uint8_t *data, uint32_t count);

// Which cipher an entry's bytes go through as the input reads them.
enum CipherKind { CIPHER_NONE, CIPHER_TRADITIONAL, CIPHER_ZIP_AES };
