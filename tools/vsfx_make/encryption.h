// The encryption of the entries the maker zips: AES-256 as WinZip's AE-2 describes it (the
// default), or the traditional ZIP cipher (weak: known plain text recovers its keys) for
// readers without AES, each with the project's own code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/cipher.h"
#include "decode/zip_aes.h"

struct MakerOptions;

const size_t kEncryptionHeader = 12;
// AES-256: strength 3 of the AE-x extra field, AE-2 its vendor version.
const int kAesStrength = 3;
const uint32_t kAesVendorVersion = 2;

// The password and the forms of it a stub tries; the keys in it run through an entry's header
// and data in order.
struct Encryption {
  bool on = false;
  bool aes = false;
  std::string password;                 // as given (UTF-8): what AES derives its keys from
  std::string key;                      // the password in code page 437
  std::vector<std::string> otherForms;  // what a stub tries before the key
  CipherKeys keys;  // the writing thread's own
  ZipAesCipher cipher;  // the same, for AES
};
Encryption EncryptionOf(const MakerOptions &options);
// The bytes that encryption adds to an entry's data: the header before it and, for AES, the
// authentication code after it.
size_t EncryptionOverhead(const Encryption &enc);
// The traditional header checks the CRC's high byte, which must then be known before the data.
bool EncryptionNeedsCrc(const Encryption &enc);
// Starts an entry of this CRC (AES: a new salt, keys and verifier) and returns the bytes that
// go before its data.
std::string StartEncryption(Encryption &enc, uint32_t crc);
// Encrypts the bytes in place, the keys going on from the header or the bytes before them.
void EncryptInPlace(Encryption &enc, char *bytes, size_t size);
// The bytes after an entry's data: AES's authentication code; none for the traditional cipher.
std::string FinishEncryption(Encryption &enc);
// The AE-x extra field (0x9901) of an AES entry compressed with this method.
std::string AesExtraField(uint32_t method);
