#include "encryption.h"

#include <algorithm>

#include "core/cipher.h"
#include "maker.h"
#include "maker_platform.h"

namespace {

std::string RandomBytes(size_t count) {
  char bytes[32];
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
  enc.aes = enc.on && options.cipher == Cipher::kAes;
  enc.password = options.password;
  // The key is the password in code page 437: the one form that both stubs try, the
  // Windows one as the OEM form of what is typed, the Linux one as the UTF-8 text converted.
  // AES takes the password's UTF-8 bytes, as 7-Zip and WinZip write them.
  if (!enc.on || enc.aes) return enc;
  enc.key = Utf8ToCp437(options.password, "the password");
  enc.otherForms = FormsTriedBeforeKey(options.password, enc.key);
  return enc;
}

size_t EncryptionOverhead(const Encryption &enc) {
  if (!enc.on) return 0;
  return enc.aes ? ZipAesSaltSize(kAesStrength) + ZIP_AES_VERIFIER_SIZE + ZIP_AES_MAC_SIZE : kEncryptionHeader;
}

bool EncryptionNeedsCrc(const Encryption &enc) { return enc.on && !enc.aes; }

std::string StartEncryption(Encryption &enc, uint32_t crc) {
  if (enc.aes) {
    // A salt of its own for every entry: the same password then never gives the same keys.
    std::string salt = RandomBytes(ZipAesSaltSize(kAesStrength));
    uint8_t verifier[ZIP_AES_VERIFIER_SIZE];
    ZipAesStart(&enc.cipher, reinterpret_cast<const uint8_t *>(enc.password.data()), uint32_t(enc.password.size()),
                reinterpret_cast<const uint8_t *>(salt.data()), kAesStrength, verifier);
    return salt + std::string(reinterpret_cast<const char *>(verifier), sizeof(verifier));
  }
  std::string header = EncryptionHeader(char(crc >> 24), enc.key, enc.otherForms);
  SeedKeys(&enc.keys, enc.key.c_str());
  EncryptBytes(&enc.keys, BytesOf(header), int32_t(header.size()));
  return header;
}

void EncryptInPlace(Encryption &enc, char *bytes, size_t size) {
  // In parts the counter types take whole.
  for (size_t done = 0; done < size;) {
    uint32_t part = uint32_t(std::min<size_t>(size - done, 1u << 30));
    if (enc.aes)
      ZipAesEncrypt(&enc.cipher, reinterpret_cast<uint8_t *>(bytes + done), part);
    else
      EncryptBytes(&enc.keys, reinterpret_cast<uint8_t *>(bytes + done), int32_t(part));
    done += part;
  }
}

std::string FinishEncryption(Encryption &enc) {
  if (!enc.aes) return "";
  uint8_t code[ZIP_AES_MAC_SIZE];
  ZipAesFinish(&enc.cipher, code);
  return std::string(reinterpret_cast<const char *>(code), sizeof(code));
}

std::string AesExtraField(uint32_t method) {
  std::string field;
  Put16(field, ZIP_AES_EXTRA_ID);
  Put16(field, 7);
  Put16(field, kAesVendorVersion);
  field += "AE";
  field += char(kAesStrength);
  Put16(field, method);
  return field;
}
