// The fields after a header's fixed part: its name, extra field and comment, read or skipped
// once per header (so built for size on Windows, unlike the buffered input it reads through).
#include "core/crc32.h"
#include "core/entry_name.h"
#include "core/input.h"

int ReadOrSkipField(ArchiveInput *in, CurrentEntry *entry, uint32_t length, int kind) {
  CurrentEntry &s = *entry;
  if (kind == FK_NAME || kind == FK_RAW_NAME) {
    s.name[0] = 0;  // no name is an empty name, not the one before
    s.nameCrc = 0;
  }
  if (length == 0) return ST_OK;
  switch (kind) {
    case FK_NAME:
    case FK_RAW_NAME: {
      uint32_t excess = 0;
      int result = ST_OK;
      if (length >= ENTRY_NAME_SIZE) {
        excess = length - (ENTRY_NAME_SIZE - 1);
        length = ENTRY_NAME_SIZE - 1;
        result = ST_WARN;
      }
      uint32_t got = ReadArchiveBytes(in, s.name, length);
      if (got == 0) return ST_EOF;
      s.name[got] = 0;
      s.nameWhole = excess == 0 && got == length;
      if (kind == FK_RAW_NAME)
        s.nameCrc = Crc32Update(0, reinterpret_cast<const uint8_t *>(s.name), got);
      else if (DecodeEntryName(entry, got) != ST_OK)
        result = ST_WARN;
      if (excess > 0) {
        int skip = SkipArchiveBytes(in, excess);
        if (skip != ST_OK) return skip;
      }
      return result;
    }
    case FK_EXTRA: {
      MemFree(s.extraField);
      s.extraField = static_cast<uint8_t *>(MemAlloc(length));
      if (!s.extraField) return SkipArchiveBytes(in, length);
      return ReadArchiveBytes(in, s.extraField, length) == 0 ? ST_EOF : ST_OK;
    }
    default:
      return SkipArchiveBytes(in, length);
  }
}
