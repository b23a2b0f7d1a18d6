// The password of an encrypted entry: the 12-byte header whose last byte checks it, the
// prompts, the remembered password. Once a password is accepted, every byte of the entry's
// data is decrypted exactly once, in place in the input buffer, before anyone reads it (the
// input applies the cipher as it reads).
#include "decode/decrypt.h"
#include "core/app_state.h"
#include "core/cipher.h"
#include "core/front.h"
#include "core/input.h"
#include "core/session.h"

enum { HEADER_SIZE = 12 };

static int CheckPassword(const uint8_t *header, const char *password) {
  SessionState &s = g_session;
  SeedKeys(&s.keys, password);
  uint8_t copy[HEADER_SIZE];
  MemCopy(copy, header, HEADER_SIZE);
  DecryptBytes(&s.keys, copy, HEADER_SIZE);
  uint8_t expected = (s.currentEntry->flags & EI_DATADESCRIPTOR)
                         ? static_cast<uint8_t>(s.local.time >> 8)
                         : static_cast<uint8_t>(s.local.crc32 >> 24);
  int accepted = copy[HEADER_SIZE - 1] == expected;
  MemFill(copy, 0, HEADER_SIZE);
  if (!accepted) return -1;
  // From here on the input decrypts the entry's bytes as it reads them.
  s.input.cipher = &s.keys;
  DecryptBufferedEntryBytes(&s.input, &s.keys);
  return 0;
}

// The password as typed; its UTF-8 form, which Info-ZIP and 7-Zip on Linux encrypt with
// (on Linux it is the typed text, not tried twice); taken as ANSI and converted to OEM; taken
// as OEM and converted to UTF-8: archives made on MS-DOS and on Windows store different bytes.
static int CheckPasswordVariants(const uint8_t *header, const char *password) {
  if (CheckPassword(header, password) == 0) return 0;
  uint32_t size = 3 * TextLength(password) + 1;
  char *copy = static_cast<char *>(MemAlloc(size));
  if (!copy) return -1;
  ConvertAnsiToUtf8(password, copy);
  int result = -1;
  if (CompareTextBounded(copy, password, size) != 0) result = CheckPassword(header, copy);
  if (result != 0) {
    ConvertAnsiToOem(password, copy);
    result = CheckPassword(header, copy);
  }
  if (result != 0) {
    ConvertOemToUtf8(password, copy);
    result = CheckPassword(header, copy);
  }
  MemFill(copy, 0, size);
  MemFree(copy);
  return result;
}

int AskPassword(char *buffer, uint32_t, const char *, const char *entryName) {
  return PromptPassword(buffer, entryName) && buffer[0] ? 0 : -2;
}

PasswordResult DecryptEntryHeader() {
  SessionState &s = g_session;
  uint8_t header[HEADER_SIZE];
  // The header is read as stored: a refill while it is read must decrypt nothing.
  s.input.cipher = nullptr;
  LimitInputToEntry(&s.input);
  for (int i = 0; i < HEADER_SIZE; i++) {
    int c = TakeEntryByte(&s.input);
    header[i] = c < 0 ? 0xFF : static_cast<uint8_t>(c);
  }
  RestoreInputAfterEntry(&s.input);

  if (s.firstEncrypted) {
    s.firstEncrypted = 0;
    if (s.rememberedPassword) {
      MemFill(s.rememberedPassword, 0, PASSWORD_SIZE);
      MemFree(s.rememberedPassword);
      s.rememberedPassword = nullptr;
    }
  }
  if (s.rememberedPassword) {
    if (CheckPasswordVariants(header, s.rememberedPassword) == 0) return PASSWORD_ACCEPTED;
    if (s.noMorePrompts) return PASSWORD_NOT_ACCEPTED;
  } else {
    s.rememberedPassword = static_cast<char *>(MemAlloc(PASSWORD_SIZE));
    if (!s.rememberedPassword) return PASSWORD_NO_MEMORY;
  }
  int asked = 0;
  // The console asks again after a wrong password (g_app.passwordTries); Windows asks once.
  for (g_app.passwordTry = 0;; g_app.passwordTry++) {
    s.rememberedPassword[0] = 0;
    asked = s.passwordCallback(s.rememberedPassword, PASSWORD_SIZE, s.archivePath, s.entryName);
    s.rememberedPassword[PASSWORD_SIZE - 1] = 0;  // never longer than 80 characters
    if (asked != 0) MemFill(s.rememberedPassword, 0, PASSWORD_SIZE);
    // A prompt that stopped the run (the console's end of input or Ctrl-C) is a Cancel, not a
    // wrong password: the entry is skipped without a report and the run ends at its next check.
    if (g_app.stopState != STOP_NONE) return PASSWORD_NOT_ACCEPTED;
    if (CheckPasswordVariants(header, s.rememberedPassword) == 0) return PASSWORD_ACCEPTED;
    // Nothing entered gives the entry up at once.
    if (asked == -2 || g_app.passwordTry + 1 >= g_app.passwordTries) break;
  }
  if (asked == -2) s.noMorePrompts = 1;
  LogTextError(TXT_WRONG_PASSWORD);
  return PASSWORD_NOT_ACCEPTED;
}
