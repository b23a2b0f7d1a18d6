#include "encryption.h"

#include <algorithm>

#include "core/cipher.h"
#include "maker.h"
#include "maker_platform.h"

namespace {

std::string RandomBytes(size_t count) {
  char bytes[16];
  if (count > sizeof(bytes) || !DrawRandomBytes(bytes, count))
    throw MakerError("cannot draw random bytes for the encryption header: " + LastErrorText());
  return std::string(bytes, count);
}

// The UTF-8 text in Latin-1, or empty where a character has no Latin-1 byte.
std::string Utf8ToLatin1(const std::string &text) {
  std::string latin;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      latin += char(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
      latin += char(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      return "";
    }
  }
  return latin;
}

// A stub tries the password as typed before its code page 437 form (the key): the UTF-8
// text on Linux and, on a Western Windows, the ANSI text, which is Latin-1 for these
// characters. A form that differs from the key still passes one header check in 256, and
// the stub would then take it and report a CRC error, so the maker draws such headers again.
std::vector<std::string> FormsTriedBeforeKey(const std::string &password, const std::string &key) {
  std::vector<std::string> forms;
  for (const std::string &form : {password, Utf8ToLatin1(password)})
    if (!form.empty() && form != key && std::find(forms.begin(), forms.end(), form) == forms.end())
      forms.push_back(form);
  return forms;
}

uint8_t *BytesOf(std::string &text) { return reinterpret_cast<uint8_t *>(&text[0]); }

// Eleven random bytes and the check byte, the CRC's high byte, as plain text.
std::string EncryptionHeader(char check, const std::string &key, const std::vector<std::string> &otherForms) {
  for (int attempt = 0; attempt < 256; attempt++) {
    std::string plain = RandomBytes(kEncryptionHeader - 1) + check;
    std::string encrypted = plain;
    CipherKeys keys;
    SeedKeys(&keys, key.c_str());
    EncryptBytes(&keys, BytesOf(encrypted), int32_t(encrypted.size()));
    bool passes = false;
    for (const std::string &form : otherForms) {
      std::string tried = encrypted;
      SeedKeys(&keys, form.c_str());
      DecryptBytes(&keys, BytesOf(tried), int32_t(tried.size()));
      passes = passes || tried.back() == check;
    }
    if (!passes) return plain;
  }
  throw MakerError("cannot draw an encryption header that only the password opens");
}

}  // namespace

Encryption EncryptionOf(const MakerOptions &options) {
  Encryption enc;
  enc.on = options.hasPassword;
  // The key is the password in code page 437: the one form that both stubs try, the
  // Windows one as the OEM form of what is typed, the Linux one as the UTF-8 text converted.
  enc.key = enc.on ? Utf8ToCp437(options.password, "the password") : "";
  enc.otherForms = FormsTriedBeforeKey(options.password, enc.key);
  return enc;
}

std::string StartEncryption(Encryption &enc, uint32_t crc) {
  std::string header = EncryptionHeader(char(crc >> 24), enc.key, enc.otherForms);
  SeedKeys(&enc.keys, enc.key.c_str());
  EncryptBytes(&enc.keys, BytesOf(header), int32_t(header.size()));
  return header;
}

void EncryptInPlace(Encryption &enc, char *bytes, size_t size) {
  EncryptBytes(&enc.keys, reinterpret_cast<uint8_t *>(bytes), int32_t(size));
}
