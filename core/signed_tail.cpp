// The PE layout read here: "MZ" at 0; the offset of the "PE\0\0" signature at 0x3C; after it
// the 20-byte file header and the optional header, whose magic is 0x10B (PE32) or 0x20B
// (PE32+); its data directories start 96 (PE32) or 112 (PE32+) bytes in, and entry 4, the
// security directory, holds a file offset (not an address) and a size. Every value is checked
// against the file before it is believed; anything unexpected means "no certificate table".
#include "core/signed_tail.h"
#include "core/little_endian.h"

enum {
  PE_POINTER_AT = 0x3C,
  FILE_HEADER_SIZE = 20,
  SECURITY_ENTRY = 4,
  DIRECTORY_ENTRY_SIZE = 8,
  PE32_DIRECTORIES_AT = 96,
  PE32_PLUS_DIRECTORIES_AT = 112,
  HEADER_LIMIT = 1 << 16,  // a PE signature further in than this is no header of ours
};

static int ReadAt(FileValue file, uint64_t offset, uint8_t *buffer, uint32_t count) {
  return FileSeek(file, static_cast<int64_t>(offset), SEEK_FROM_BEGIN) == 0 &&
         FileRead(buffer, 1, count, file) == count;
}

uint64_t EndBeforeCertificates(FileValue file, uint64_t fileSize) {
  uint8_t dos[PE_POINTER_AT + 4];
  if (fileSize < sizeof(dos) || !ReadAt(file, 0, dos, sizeof(dos))) return fileSize;
  if (dos[0] != 'M' || dos[1] != 'Z') return fileSize;
  const uint32_t pe = GetU32(dos + PE_POINTER_AT);
  if (pe >= HEADER_LIMIT) return fileSize;
  // Signature, file header, and the optional header up to the end of the security entry.
  enum { NEED = 4 + FILE_HEADER_SIZE + PE32_PLUS_DIRECTORIES_AT + (SECURITY_ENTRY + 1) * DIRECTORY_ENTRY_SIZE };
  uint8_t header[NEED];
  if (pe + uint64_t(NEED) > fileSize || !ReadAt(file, pe, header, NEED)) return fileSize;
  if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0) return fileSize;
  const uint8_t *optional = header + 4 + FILE_HEADER_SIZE;
  const uint32_t optionalSize = GetU16(header + 4 + 16);
  const uint32_t magic = GetU16(optional);
  uint32_t directories;
  if (magic == 0x10B)
    directories = PE32_DIRECTORIES_AT;
  else if (magic == 0x20B)
    directories = PE32_PLUS_DIRECTORIES_AT;
  else
    return fileSize;
  const uint32_t entryAt = directories + SECURITY_ENTRY * DIRECTORY_ENTRY_SIZE;
  const uint32_t directoryCount = GetU32(optional + directories - 4);
  if (directoryCount <= SECURITY_ENTRY || optionalSize < entryAt + DIRECTORY_ENTRY_SIZE)
    return fileSize;  // no security entry
  const uint64_t tableOffset = GetU32(optional + entryAt);
  const uint64_t tableSize = GetU32(optional + entryAt + 4);
  if (tableOffset == 0 || tableSize == 0 || tableOffset + tableSize != fileSize) return fileSize;
  return tableOffset;
}
