// Traditional ZIP encryption of the entries the maker zips, with the project's own cipher.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/cipher.h"

struct MakerOptions;

const size_t kEncryptionHeader = 12;

// The password and the forms of it a stub tries; the keys in it run through an entry's header
// and data in order.
struct Encryption {
  bool on = false;
  std::string key;                      // the password in code page 437
  std::vector<std::string> otherForms;  // what a stub tries before the key
  CipherKeys keys;  // the writing thread's own
};
Encryption EncryptionOf(const MakerOptions &options);
// Seeds the keys and returns the encrypted header for an entry of this CRC.
std::string StartEncryption(Encryption &enc, uint32_t crc);
// Encrypts the bytes in place, the keys going on from the header or the bytes before them.
void EncryptInPlace(Encryption &enc, char *bytes, size_t size);
