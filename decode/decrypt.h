// The password of an encrypted entry: checking it, asking for it, remembering it.
#pragma once
#include <stdint.h>

enum PasswordResult {
  PASSWORD_ACCEPTED,      // the entry's bytes are decrypted as they are read from now on
  PASSWORD_NOT_ACCEPTED,  // no password was accepted (or the prompt stopped the run): skipped
  PASSWORD_NO_MEMORY,     // no memory to keep the password in
};

PasswordResult DecryptEntryHeader();
int AskPassword(char *buffer, uint32_t size, const char *archivePath, const char *entryName);
