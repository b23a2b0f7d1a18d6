// The password of an encrypted entry: the 12-byte header whose last byte checks it (an AES
// entry's salt and 2-byte verifier), the prompts, the remembered password; an AES entry's
// authentication code after its data. Once a password is accepted, every byte of the entry's
// data is decrypted exactly once, in place in the input buffer, before anyone reads it (the
// input applies the cipher as it reads).
#include "decode/decrypt.h"
#include "core/app_state.h"
#include "core/cipher.h"
#include "core/front.h"
#include "core/input.h"

enum { HEADER_SIZE = 12, AES_HEADER_MAX = 16 + ZIP_AES_VERIFIER_SIZE };

namespace {

// What one check needs: the passwords' keys, the input they decrypt and the entry's headers.
struct PasswordCheck {
  PasswordState *passwords;
  ArchiveInput *in;
  const CurrentEntry *entry;
};

int CheckPassword(const PasswordCheck &c, const uint8_t *header, const char *password) {
  PasswordState &s = *c.passwords;
  SeedKeys(&s.keys, password);
  uint8_t copy[HEADER_SIZE];
  MemCopy(copy, header, HEADER_SIZE);
  DecryptBytes(&s.keys, copy, HEADER_SIZE);
  const CurrentEntry &e = *c.entry;
  uint8_t expected = (e.info->flags & EI_DATADESCRIPTOR) ? static_cast<uint8_t>(e.local.time >> 8)
                                                         : static_cast<uint8_t>(e.local.crc32 >> 24);
  int accepted = copy[HEADER_SIZE - 1] == expected;
  MemFill(copy, 0, HEADER_SIZE);
  if (!accepted) return -1;
  // From here on the input decrypts the entry's bytes as it reads them.
  DecryptEntryWithKeys(c.in, &s.keys);
  return 0;
}

// An AES entry: the keys derived from the password and the salt must give the stored verifier
// (which a wrong password still passes once in 65,536 times: the code after the data tells).
int CheckZipAesPassword(const PasswordCheck &c, const uint8_t *header, const char *password) {
  PasswordState &s = *c.passwords;
  const int strength = c.entry->info->aesStrength;
  const uint32_t saltSize = ZipAesSaltSize(strength);
  uint8_t verifier[ZIP_AES_VERIFIER_SIZE];
  ZipAesStart(&s.zipAes, reinterpret_cast<const uint8_t *>(password), TextLength(password), header,
              strength, verifier);
  if (verifier[0] != header[saltSize] || verifier[1] != header[saltSize + 1]) {
    MemFill(&s.zipAes, 0, sizeof s.zipAes);
    return -1;
  }
  DecryptEntryWithZipAes(c.in, &s.zipAes);
  return 0;
}

// 7-Zip derives an AES entry's keys from the password's UTF-8 bytes: that form first, then the
// text as typed (ANSI on Windows) where it differs. No more: each try costs 1,000 PBKDF2 rounds.
int CheckZipAesVariants(const PasswordCheck &c, const uint8_t *header, const char *password) {
  uint32_t size = 3 * TextLength(password) + 1;
  char *copy = static_cast<char *>(MemAlloc(size));
  if (!copy) return -1;
  ConvertAnsiToUtf8(password, copy);
  int result = CheckZipAesPassword(c, header, copy);
  if (result != 0 && CompareTextBounded(copy, password, size) != 0)
    result = CheckZipAesPassword(c, header, password);
  MemFill(copy, 0, size);
  MemFree(copy);
  return result;
}

// The password as typed; its UTF-8 form, which Info-ZIP and 7-Zip on Linux encrypt with
// (on Linux it is the typed text, not tried twice); taken as ANSI and converted to OEM; taken
// as OEM and converted to UTF-8: archives made on MS-DOS and on Windows store different bytes.
int CheckPasswordVariants(const PasswordCheck &c, const uint8_t *header, const char *password) {
  if (c.entry->info->aesStrength) return CheckZipAesVariants(c, header, password);
  if (CheckPassword(c, header, password) == 0) return 0;
  uint32_t size = 3 * TextLength(password) + 1;
  char *copy = static_cast<char *>(MemAlloc(size));
  if (!copy) return -1;
  ConvertAnsiToUtf8(password, copy);
  int result = -1;
  if (CompareTextBounded(copy, password, size) != 0) result = CheckPassword(c, header, copy);
  if (result != 0) {
    ConvertAnsiToOem(password, copy);
    result = CheckPassword(c, header, copy);
  }
  if (result != 0) {
    ConvertOemToUtf8(password, copy);
    result = CheckPassword(c, header, copy);
  }
  MemFill(copy, 0, size);
  MemFree(copy);
  return result;
}

}  // namespace

bool ZipAesCodeMatches(PasswordState *passwords, ArchiveInput *in) {
  ReadEntryAsStored(in);
  uint8_t stored[ZIP_AES_MAC_SIZE], computed[ZIP_AES_MAC_SIZE];
  const bool read = ReadArchiveBytes(in, stored, ZIP_AES_MAC_SIZE) == ZIP_AES_MAC_SIZE;
  ZipAesFinish(&passwords->zipAes, computed);
  uint8_t difference = 0;
  for (int i = 0; i < ZIP_AES_MAC_SIZE; i++) difference |= uint8_t(stored[i] ^ computed[i]);
  return read && difference == 0;
}

void ForgetPassword(PasswordState *passwords) {
  MemFill(&passwords->zipAes, 0, sizeof passwords->zipAes);
  if (!passwords->remembered) return;
  MemFill(passwords->remembered, 0, PASSWORD_SIZE);
  MemFree(passwords->remembered);
  passwords->remembered = nullptr;
}

PasswordResult DecryptEntryHeader(PasswordState *passwords, ArchiveInput *in,
                                  const CurrentEntry *entry, int tries) {
  PasswordState &s = *passwords;
  const PasswordCheck check = {passwords, in, entry};
  const uint32_t aesSalt = ZipAesSaltSize(entry->info->aesStrength);
  const int headerSize = aesSalt ? int(aesSalt + ZIP_AES_VERIFIER_SIZE) : int(HEADER_SIZE);
  uint8_t header[AES_HEADER_MAX > HEADER_SIZE ? AES_HEADER_MAX : HEADER_SIZE];
  // The header is read as stored: a refill while it is read must decrypt nothing.
  ReadEntryAsStored(in);
  LimitInputToEntry(in);
  for (int i = 0; i < headerSize; i++) {
    int c = TakeEntryByte(in);
    header[i] = c < 0 ? 0xFF : static_cast<uint8_t>(c);
  }
  RestoreInputAfterEntry(in);

  if (s.firstEncrypted) {
    s.firstEncrypted = 0;
    ForgetPassword(passwords);
  }
  if (s.remembered) {
    if (CheckPasswordVariants(check, header, s.remembered) == 0) return PASSWORD_ACCEPTED;
    if (s.noMorePrompts) return PASSWORD_NOT_ACCEPTED;
  } else {
    s.remembered = static_cast<char *>(MemAlloc(PASSWORD_SIZE));
    if (!s.remembered) return PASSWORD_NO_MEMORY;
  }
  int entered = 0;
  // The console asks again after a wrong password (tries); Windows asks once.
  for (int attempt = 0;; attempt++) {
    s.remembered[0] = 0;
    entered = PromptPassword(s.remembered, entry->path, attempt, tries) && s.remembered[0];
    s.remembered[PASSWORD_SIZE - 1] = 0;  // never longer than 80 characters
    if (!entered) MemFill(s.remembered, 0, PASSWORD_SIZE);
    // A prompt that stopped the run (the console's end of input or Ctrl-C) is a Cancel, not a
    // wrong password: the entry is skipped without a report and the run ends at its next check.
    if (g_app.stopState != STOP_NONE) return PASSWORD_NOT_ACCEPTED;
    if (CheckPasswordVariants(check, header, s.remembered) == 0) return PASSWORD_ACCEPTED;
    // Nothing entered gives the entry up at once.
    if (!entered || attempt + 1 >= tries) break;
  }
  if (!entered) s.noMorePrompts = 1;
  LogTextError(TXT_WRONG_PASSWORD, entry->path);
  return PASSWORD_NOT_ACCEPTED;
}
