// Traditional ZIP decryption of an entry and the password handling.
#pragma once
#include <stdint.h>

// 0: a password was accepted and the entry's buffered bytes are decrypted;
// 1: no password was accepted, the entry is skipped; ST_PASSWORDMEM: no memory.
int DecryptEntryHeader();
// Decrypts count bytes in place and advances the keys with each plain byte.
void DecryptBytes(uint8_t *data, int32_t count);
int AskPassword(char *buffer, uint32_t size, const char *archivePath, const char *entryName);
