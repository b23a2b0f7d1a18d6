// The WinZip AES extra field (0x9901) of an entry with method 99: the AE version, the key
// length and the method its data was compressed with before it was encrypted.
#pragma once
#include <stdint.h>

struct AesField {
  uint8_t version;   // 1: AE-1, the CRC is checked; 2: AE-2, the CRC is not stored
  uint8_t strength;  // 1, 2, 3: AES-128, -192, -256
  uint16_t method;   // the compression method under the encryption
};

// Finds the field in an extra field (null: none) and reads it. False when it is missing or is
// not one we know: 7 bytes, version 1 or 2, vendor "AE", strength 1 to 3.
bool ReadAesField(const uint8_t *extra, uint32_t length, AesField *field);
