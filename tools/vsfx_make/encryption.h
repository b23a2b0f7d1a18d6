// Traditional ZIP encryption of the entries the maker zips, with the project's own cipher.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MakerOptions;

const size_t kEncryptionHeader = 12;

// The password's keys run through an entry's header and data in order: only the writing
// thread touches them.
struct Encryption {
  bool on = false;
  std::string key;                      // the password in code page 437
  std::vector<std::string> otherForms;  // what a stub tries before the key
};
Encryption EncryptionOf(const MakerOptions &options);
// Seeds the keys and returns the encrypted header for an entry of this CRC.
std::string StartEncryption(const Encryption &enc, uint32_t crc);
// Encrypts the bytes in place, the keys going on from the header or the bytes before them.
void EncryptInPlace(char *bytes, size_t size);
