// Placeholder until decryption lands: no password is ever accepted.
#include "decode/decrypt.h"
#include "engine/session.h"
#include "ui/front.h"

int DecryptEntryHeader() { return 1; }
void DecryptBytes(uint8_t *, int32_t) {}

int AskPassword(char *buffer, uint32_t, const char *, const char *entryName) {
  return PromptPassword(buffer, entryName) && buffer[0] ? 0 : -2;
}
