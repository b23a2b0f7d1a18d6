// The password of an encrypted entry: checking it, asking for it, remembering it.
#pragma once
#include <stdint.h>

// 0: a password was accepted and the entry's buffered bytes are decrypted;
// 1: no password was accepted, the entry is skipped; ST_PASSWORDMEM: no memory.
int DecryptEntryHeader();
int AskPassword(char *buffer, uint32_t size, const char *archivePath, const char *entryName);
