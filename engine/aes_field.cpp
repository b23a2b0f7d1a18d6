// Reading the WinZip AES extra field.
#include "engine/aes_field.h"
#include "core/extra_fields.h"
#include "core/little_endian.h"
#include "decode/zip_aes.h"

bool ReadAesField(const uint8_t *extra, uint32_t length, AesField *field) {
  uint32_t at = 0, size = 0;
  const uint8_t *p = FindExtraRecord(extra, length, ZIP_AES_EXTRA_ID, &at, &size);
  // The record holds exactly seven bytes: the version (2 bytes), the vendor "AE" (2), the strength
  // (1) and the method (2), read in that order below.
  if (!p || size != 7) return false;
  const uint32_t version = GetU16(p);
  // A strength for which ZipAesSaltSize gives no salt size is refused, so the field is only filled
  // for a key length the decrypter knows.
  if ((version != 1 && version != 2) || p[2] != 'A' || p[3] != 'E' || !ZipAesSaltSize(p[4])) return false;
  field->version = uint8_t(version);
  field->strength = p[4];
  field->method = uint16_t(GetU16(p + 5));
  return true;
}
