// Finding the end record: one search for the extraction, the script and the maker.
#include "core/end_record.h"

int32_t FindSignatureBackwards(const uint8_t *bytes, int32_t last, const char *signature) {
  const uint8_t *s = reinterpret_cast<const uint8_t *>(signature);
  for (int32_t i = last; i >= 0; i--) {
    const uint8_t *p = bytes + i;
    if (p[0] == s[0] && p[1] == s[1] && p[2] == s[2] && p[3] == s[3]) return i;
  }
  return -1;
}

int32_t FindEndRecordInTail(const uint8_t *tail, uint32_t length, const char *signature) {
  if (length < END_RECORD_SIZE) return -1;
  return FindSignatureBackwards(tail, static_cast<int32_t>(length - END_RECORD_SIZE), signature);
}

uint32_t EndCommentLength(uint32_t recorded, uint64_t afterRecord) {
  return recorded < afterRecord ? recorded : static_cast<uint32_t>(afterRecord);
}
