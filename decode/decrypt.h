// Traditional ZIP decryption of an entry and the password handling.
#pragma once
#include <stdint.h>

// 0: a password was accepted and the entry's buffered bytes are decrypted;
// 1: no password was accepted, the entry is skipped; ST_PASSWORDMEM: no memory.
int DecryptEntryHeader();
// Decrypts count bytes in place and advances the keys with each plain byte.
void DecryptBytes(uint8_t *data, int32_t count);
// The cipher itself, for writers of encrypted entries (the maker): seeds g_session.keys
// from a password, and encrypts in place, advancing the keys with each plain byte.
// g_session.crcTable must be set.
void SeedKeys(const char *password);
void EncryptBytes(uint8_t *data, int32_t count);
int AskPassword(char *buffer, uint32_t size, const char *archivePath, const char *entryName);
