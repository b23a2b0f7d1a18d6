// The entry being read, and the block of accepted entries it is taken from.
#pragma once
#include <stdint.h>
#include "core/input.h"
#include "core/zip_records.h"

// The entry whose headers are being read or whose data is being extracted. Owned by the run
// (engine/run.h), zeroed with it; filled by the header readers (engine/entry_headers.cpp,
// core/header_fields.cpp, core/entry_name.cpp) and read by the steps that extract it. Small
// fields first, the three names last.
struct CurrentEntry {
  EntryInfo *info;       // its record in the entry block: the central header's values
  uint64_t size;         // its uncompressed size, as the central directory declares it
  uint8_t *extraField;   // the extra field read last (MemAlloc), or null
  // How the name being read is to be taken: nameIsUtf8 is set by the header reader from the
  // flags (bit 11); nameCrc is the CRC-32 of the name's bytes as stored (for the Unicode Path
  // extra field), nameWhole says they were all read; nameUnsafe marks a name that claimed
  // UTF-8 but is not or holds a NUL, nameTooLong one of more than NAME_CHARS_MAX characters
  // (kept cut for the messages): neither is ever extracted.
  int nameIsUtf8;
  uint32_t nameCrc;
  int nameWhole;
  int nameUnsafe;
  int nameTooLong;
  LocalHeader local;
  CentralHeader central;
  // The name as the archive gives it, decoded to UTF-8 (the Unicode Path field applied): what
  // the entry lines and the listing show. A local header's raw name bytes pass through it.
  char name[ENTRY_NAME_SIZE];
  // Where the entry goes: its name (or the Rename answer) mapped to its canonical path
  // (output/path_map.cpp). The file, the replace prompt and the error lines after mapping use it.
  char path[ENTRY_NAME_SIZE];
  // The name typed at the replace prompt's Rename, mapped next in the place of the archive's.
  char renamed[ENTRY_NAME_SIZE];
};

// Up to 64 accepted central entries, each with its name as its central header gives it
// (decoded, Unicode Path field applied). Owned by the run; filled by the central pass of the
// entry loop, read by its extraction pass.
struct EntryBlock {
  EntryInfo entries[ENTRY_BLOCK_COUNT];
  char names[ENTRY_BLOCK_COUNT][ENTRY_NAME_SIZE];
};

// FK_NAME decodes the name into entry->name; FK_RAW_NAME only reads its bytes there and keeps
// their CRC-32 (a local header's name, which must be the central one's bytes); FK_EXTRA keeps
// the field in entry->extraField.
enum FieldKind { FK_SKIP = 0, FK_SKIP_COMMENT = 1, FK_NAME = 2, FK_EXTRA = 3, FK_RAW_NAME = 4 };

// Reads or skips a header's field of length bytes (core/header_fields.cpp).
int ReadOrSkipField(ArchiveInput *in, CurrentEntry *entry, uint32_t length, int kind);
