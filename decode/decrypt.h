// The password of an encrypted entry: checking it, asking for it, remembering it.
#pragma once
#include <stdint.h>
#include "core/cipher.h"
#include "core/current_entry.h"

enum PasswordResult {
  PASSWORD_ACCEPTED,      // the entry's bytes are decrypted as they are read from now on
  PASSWORD_NOT_ACCEPTED,  // no password was accepted (or the prompt stopped the run): skipped
  PASSWORD_NO_MEMORY,     // no memory to keep the password in
};

// The passwords of one run. Owned by the run, zeroed with it; only decode/decrypt.cpp touches
// its fields.
struct PasswordState {
  char *remembered;    // the password last accepted or typed: PASSWORD_SIZE bytes, or null
  int noMorePrompts;   // nothing was entered at a prompt: no further prompt in this run
  int firstEncrypted;  // no encrypted entry has been met yet in this pass over the entries
  CipherKeys keys;     // seeded per password tried; the input decrypts with them once accepted
};

// Reads the 12-byte header of the entry's data and finds its password: the remembered one, or
// one asked for (up to tries prompts, named by entry->path). Once accepted, in decrypts the
// entry's bytes as it reads them.
PasswordResult DecryptEntryHeader(PasswordState *passwords, ArchiveInput *in,
                                  const CurrentEntry *entry, int tries);
// Zeroes and frees the remembered password.
void ForgetPassword(PasswordState *passwords);
