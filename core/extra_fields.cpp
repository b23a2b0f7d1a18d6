// Walking the records of an extra field.
#include "core/extra_fields.h"
#include "core/little_endian.h"

const uint8_t *FindExtraRecord(const uint8_t *extra, uint32_t length, uint32_t id, uint32_t *at,
                               uint32_t *size) {
  if (!extra) return nullptr;
  // length - *at cannot wrap: *at only ever moves to the end of a record inside the field.
  while (length - *at >= 4) {
    const uint8_t *header = extra + *at;
    const uint32_t recordSize = GetU16(header + 2);
    if (recordSize > length - *at - 4) return nullptr;
    *at += 4 + recordSize;
    if (GetU16(header) == id) {
      *size = recordSize;
      return header + 4;
    }
  }
  return nullptr;
}
