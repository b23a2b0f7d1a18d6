// The password of an encrypted entry: checking it, asking for it, remembering it.
#pragma once
#include <stdint.h>
#include "core/cipher.h"
#include "core/current_entry.h"
#include "decode/zip_aes.h"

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
  ZipAesCipher zipAes; // the same for an AES entry, with its running authentication code
};

// Reads the header of the entry's data (12 bytes; an AES entry's salt and password verifier)
// and finds its password: the remembered one, or one asked for (up to tries prompts, named by
// entry->path). Once accepted, in decrypts the entry's bytes as it reads them.
PasswordResult DecryptEntryHeader(PasswordState *passwords, ArchiveInput *in,
                                  const CurrentEntry *entry, int tries);
// After an AES entry's data (all of it read, the input's fence taken away): reads the 10-byte
// authentication code as stored and holds it against the one computed. Zeroes the keys.
bool ZipAesCodeMatches(PasswordState *passwords, ArchiveInput *in);
// Zeroes and frees the remembered password.
void ForgetPassword(PasswordState *passwords);
