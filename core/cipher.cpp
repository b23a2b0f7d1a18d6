// The traditional PKWARE cipher: a keystream byte from the third key, the keys advanced by
// each plain byte through the CRC-32 table.
#include "core/cipher.h"
#include "core/session.h"

static uint32_t CrcStep(uint32_t key, uint8_t b) {
  return (key >> 8) ^ g_session.crcTable[(key ^ b) & 0xFF];
}

static void AdvanceKeys(uint8_t b) {
  uint32_t *k = g_session.keys;
  k[0] = CrcStep(k[0], b);
  k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
  k[2] = CrcStep(k[2], static_cast<uint8_t>(k[1] >> 24));
}

static uint8_t KeystreamByte() {
  uint32_t t = (g_session.keys[2] & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void SeedKeys(const char *password) {
  g_session.keys[0] = 0x12345678u;
  g_session.keys[1] = 0x23456789u;
  g_session.keys[2] = 0x34567890u;
  for (const char *p = password; *p; p++) AdvanceKeys(static_cast<uint8_t>(*p));
}

// The hot loop of encrypted entries. The keys live in locals for the whole run: stores
// through data (a byte pointer may alias anything) would otherwise force them through memory
// on every byte, lengthening a chain that is serial by the cipher's design.
void DecryptBytes(uint8_t *data, int32_t count) {
  const uint32_t *table = g_session.crcTable;
  uint32_t k0 = g_session.keys[0], k1 = g_session.keys[1], k2 = g_session.keys[2];
  for (int32_t i = 0; i < count; i++) {
    uint32_t t = (k2 & 0xFFFF) | 2;
    uint8_t plain = static_cast<uint8_t>(data[i] ^ ((t * (t ^ 1)) >> 8));
    data[i] = plain;
    k0 = (k0 >> 8) ^ table[(k0 ^ plain) & 0xFF];
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = (k2 >> 8) ^ table[(k2 ^ (k1 >> 24)) & 0xFF];
  }
  g_session.keys[0] = k0;
  g_session.keys[1] = k1;
  g_session.keys[2] = k2;
}

void EncryptBytes(uint8_t *data, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    uint8_t plain = data[i];
    data[i] = plain ^ KeystreamByte();
    AdvanceKeys(plain);
  }
}
