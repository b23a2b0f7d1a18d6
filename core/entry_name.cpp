// Entry names: an archive stores a name in the OEM code page of MS-DOS unless general-purpose
// flag bit 11 says UTF-8, and Info-ZIP adds the UTF-8 form of an OEM name in an extra field.
// Inside the program every name is UTF-8; the Windows platform layer turns it into UTF-16.
#include "core/entry_name.h"
#include "core/crc32.h"
#include "core/extra_fields.h"
#include "core/little_endian.h"

enum { UNICODE_PATH_FIELD = 0x7075, UNICODE_PATH_VERSION = 1 };
enum { NAME_BAD_UTF8 = 1, NAME_HAS_NUL = 2 };  // the reasons in nameUnsafe

namespace {

// Host systems whose names are stored in the OEM code page: MS-DOS and OS/2, and NTFS
// when the archiver wrote version 5.0. Names are decoded from the central header only, while
// `central` holds that entry's header.
int NameIsOem(const CurrentEntry *entry) {
  uint32_t host = entry->info->hostSystem;
  return host == 0 || host == 6 || (host == 11 && entry->central.versionMadeBy == 50);
}

// Bytes of the well-formed UTF-8 sequence at p (before end), or 0 when there is none: no
// overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
uint32_t Utf8SequenceLength(const uint8_t *p, const uint8_t *end) {
  const uint8_t c = p[0];
  if (c < 0x80) return 1;
  uint32_t length;
  uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (end - p < static_cast<intptr_t>(length)) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (uint32_t i = 2; i < length; i++)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return length;
}

// Makes the text valid UTF-8 by putting '?' for each byte that starts no sequence.
// 1 when there was such a byte.
int ReplaceBadUtf8(char *text) {
  uint8_t *p = reinterpret_cast<uint8_t *>(text);
  uint8_t *end = p + TextLength(text);
  int bad = 0;
  while (p < end) {
    uint32_t n = Utf8SequenceLength(p, end);
    if (n == 0) {
      *p = '?';
      bad = 1;
      n = 1;
    }
    p += n;
  }
  return bad;
}

int IsUtf8(const uint8_t *p, uint32_t length) {
  const uint8_t *end = p + length;
  while (p < end) {
    uint32_t n = Utf8SequenceLength(p, end);
    if (n == 0 || *p == 0) return 0;
    p += n;
  }
  return 1;
}

// Cuts the entry's name after NAME_CHARS_MAX characters, between two characters, for the messages
// about it, and marks it too long. A byte that starts no UTF-8 sequence (a name stored in some
// other set) counts as one character.
int BoundName(CurrentEntry *entry) {
  entry->nameTooLong = 0;
  uint8_t *name = reinterpret_cast<uint8_t *>(entry->name);
  const uint8_t *end = name + TextLength(entry->name);
  uint32_t units = 0;
  for (uint8_t *p = name; p < end;) {
    uint32_t n = Utf8SequenceLength(p, end);
    units += n == 4 ? 2 : 1;
    if (units > NAME_CHARS_MAX) {
      *p = 0;
      entry->nameTooLong = 1;
      return ST_WARN;
    }
    p += n ? n : 1;
  }
  return ST_OK;
}

}  // namespace

uint32_t NameCharacterCount(const char *text, uint32_t bytes) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
  const uint8_t *end = p + bytes;
  uint32_t units = 0;
  while (p < end && *p) {
    uint32_t n = Utf8SequenceLength(p, end);
    units += n == 4 ? 2 : 1;
    p += n ? n : 1;
  }
  return units;
}

int DecodeEntryName(CurrentEntry *entry, uint32_t length) {
  CurrentEntry &s = *entry;
  s.nameCrc = Crc32Update(0, reinterpret_cast<const uint8_t *>(s.name), length);
  // A NUL would end the name early: what stands before it is not the entry's name.
  s.nameUnsafe = TextLength(s.name) != length ? NAME_HAS_NUL : 0;
  int tooLong = 0;
  if (s.nameIsUtf8) {
    s.nameUnsafe |= ReplaceBadUtf8(s.name) ? NAME_BAD_UTF8 : 0;
  } else if (NameIsOem(entry)) {
    // One OEM byte is one character, which takes at most three bytes in UTF-8.
    if (length > NAME_CHARS_MAX) {
      s.name[NAME_CHARS_MAX] = 0;
      tooLong = 1;
    }
    OemToUtf8InPlace(s.name, ENTRY_NAME_SIZE);
  }
  BoundName(entry);
  s.nameTooLong |= tooLong;
  return s.nameTooLong ? ST_WARN : ST_OK;
}

int ApplyUnicodePathField(CurrentEntry *entry, const uint8_t *extra, uint32_t length) {
  CurrentEntry &s = *entry;
  if (!extra || !s.nameWhole) return ST_OK;
  uint32_t at = 0, size = 0;
  while (const uint8_t *data = FindExtraRecord(extra, length, UNICODE_PATH_FIELD, &at, &size)) {
    if (size < 5 || data[0] != UNICODE_PATH_VERSION) continue;
    // A field whose CRC is not the header name's belongs to an older name: ignored.
    if (GetU32(data + 1) != s.nameCrc) continue;
    const uint32_t nameLength = size - 5;
    if (nameLength == 0 || nameLength >= ENTRY_NAME_SIZE || !IsUtf8(data + 5, nameLength))
      continue;
    MemCopy(s.name, data + 5, nameLength);
    s.name[nameLength] = 0;
    s.nameUnsafe &= ~NAME_BAD_UTF8;  // the field mends a bad flagged name, not a NUL in it
    return BoundName(entry);
  }
  return ST_OK;
}
