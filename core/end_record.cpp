// Finding the end record: one search for the extraction, the script and the maker.
#include "core/end_record.h"
#include "platform/platform.h"

int32_t FindSignatureBackwards(const uint8_t *bytes, int32_t last, const char *signature) {
  // A signature holds no NUL, so the text comparison compares all four bytes.
  for (int32_t i = last; i >= 0; i--) {
    if (bytes[i] == uint8_t(signature[0]) && CompareTextBounded(bytes + i, signature, 4) == 0) return i;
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
