// The ZIP records as the engine keeps them: the central and local headers' fields it reads,
// the summary of one accepted entry, and the limits of names.
#pragma once
#include <stdint.h>

enum { UNIX_MODE_PRESENT = 0x8000, UNIX_MODE_HOST = 3 };

enum {
  EI_ENCRYPTED = 0x01,
  EI_DATADESCRIPTOR = 0x02,
  EI_UTF8NAME = 0x04,  // general-purpose flag bit 11 of the central header: the name is UTF-8
  EI_VOLUMELABEL = 0x20,
  EI_SYMLINK = 0x40,  // made on Unix as a symbolic link: the data is the link's target
  EI_END_MARKER = 0x80,  // general-purpose bit 1 of an LZMA entry: its stream has an end marker
};

// The compression methods the engine reads.
enum { METHOD_STORED = 0, METHOD_DEFLATED = 8, METHOD_LZMA = 14 };

enum {
  // A name or path holds at most 259 characters (UTF-16 units on Windows); inside the program
  // it is UTF-8, in which each of those takes at most 3 bytes (a character outside the Basic
  // Multilingual Plane takes 4 bytes but counts as 2).
  NAME_CHARS_MAX = 259,
  ENTRY_NAME_SIZE = 3 * NAME_CHARS_MAX + 1,
  ENTRY_BLOCK_COUNT = 64,
  PASSWORD_SIZE = 81,
};

// How an entry's name came out of its central header (EntryInfo::nameState).
enum { NAME_UNSAFE = 0x01, NAME_TOO_LONG = 0x02 };

// Summary of one accepted central directory entry (packed). Offsets and sizes are 64-bit:
// ZIP64 archives may hold entries and data beyond 4 GB. The central directory is the truth:
// method, CRC and sizes are taken from here, and the local header must agree with them.
#pragma pack(push, 1)
struct EntryInfo {
  uint64_t localHeaderOffset;
  uint64_t compressedSize;
  uint64_t uncompressedSize;
  uint32_t crc32;
  uint32_t hostSystem;
  uint32_t attributes;
  uint16_t method;      // the compression method (under the encryption, for an AES entry)
  uint8_t flags;
  uint16_t unixMode;  // UNIX_MODE_PRESENT | permission bits of a file made on Unix, else 0
  // The name's bytes as the central header stores them (their CRC-32 over at most
  // ENTRY_NAME_SIZE - 1 of them, and their count): the local header's must be the same.
  uint32_t rawNameCrc;
  uint16_t rawNameLength;
  uint8_t nameState;  // NAME_UNSAFE, NAME_TOO_LONG
  // An AES entry's key length (1, 2, 3: AES-128, -192, -256) and AE version (1, 2); 0 for others.
  uint8_t aesStrength;
  uint8_t aesVersion;
};
#pragma pack(pop)

// The fields read of the 42 bytes after a central file header's signature.
struct CentralHeader {
  uint8_t versionMadeBy;  // ZIP version of the archiver (low byte of "version made by")
  uint8_t hostSystem;
  uint8_t versionNeeded;
  uint8_t versionNeededHigh;
  uint16_t flags;
  uint16_t method;
  uint16_t time;
  uint16_t date;
  uint32_t crc32;
  // The three below as the ZIP64 extra field gives them where the 32-bit value is 0xFFFFFFFF.
  uint64_t compressedSize;
  uint64_t uncompressedSize;
  uint16_t nameLength;
  uint16_t extraLength;
  uint16_t commentLength;
  uint32_t externalAttributes;
  uint64_t localHeaderOffset;
};

// The fields read of the 26 bytes after a local file header's signature.
struct LocalHeader {
  uint16_t flags;
  uint16_t method;
  uint16_t time;
  uint16_t date;
  uint32_t crc32;  // expected CRC of the output: the central one, once the headers agree
  uint64_t compressedSize;
  uint64_t uncompressedSize;
  uint16_t nameLength;
  uint16_t extraLength;
};

