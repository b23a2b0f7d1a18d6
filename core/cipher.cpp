// The traditional PKWARE cipher: a keystream byte from the third key, the keys advanced by
// each plain byte through the CRC-32 table.
#include "core/cipher.h"
#include "core/crc32.h"

static uint32_t CrcStep(const CipherKeys *keys, uint32_t key, uint8_t b) {
  return (key >> 8) ^ keys->crcTable[(key ^ b) & 0xFF];
}

static void AdvanceKeys(CipherKeys *keys, uint8_t b) {
  uint32_t *k = keys->key;
  k[0] = CrcStep(keys, k[0], b);
  k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
  k[2] = CrcStep(keys, k[2], static_cast<uint8_t>(k[1] >> 24));
}

static uint8_t KeystreamByte(const CipherKeys *keys) {
  uint32_t t = (keys->key[2] & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void SeedKeys(CipherKeys *keys, const char *password) {
  keys->crcTable = GetCrcTable();
  keys->key[0] = 0x12345678u;
  keys->key[1] = 0x23456789u;
  keys->key[2] = 0x34567890u;
  for (const char *p = password; *p; p++) AdvanceKeys(keys, static_cast<uint8_t>(*p));
}

// The hot loop of encrypted entries. The keys live in locals for the whole run: stores
// through data (a byte pointer may alias anything) would otherwise force them through memory
// on every byte, lengthening a chain that is serial by the cipher's design.
void DecryptBytes(CipherKeys *keys, uint8_t *data, int32_t count) {
  const uint32_t *table = keys->crcTable;
  uint32_t k0 = keys->key[0], k1 = keys->key[1], k2 = keys->key[2];
  for (int32_t i = 0; i < count; i++) {
    uint32_t t = (k2 & 0xFFFF) | 2;
    uint8_t plain = static_cast<uint8_t>(data[i] ^ ((t * (t ^ 1)) >> 8));
    data[i] = plain;
    k0 = (k0 >> 8) ^ table[(k0 ^ plain) & 0xFF];
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = (k2 >> 8) ^ table[(k2 ^ (k1 >> 24)) & 0xFF];
  }
  keys->key[0] = k0;
  keys->key[1] = k1;
  keys->key[2] = k2;
}

void EncryptBytes(CipherKeys *keys, uint8_t *data, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    uint8_t plain = data[i];
    data[i] = plain ^ KeystreamByte(keys);
    AdvanceKeys(keys, plain);
  }
}
