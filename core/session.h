// The state of one extraction run. There is exactly one SessionState; ResetSession zeroes it
// at the start of every run and every engine file reads and writes its fields directly.
#pragma once
#include <stdint.h>
#include "platform/platform.h"

// Status codes returned by every engine function; callers keep the numerically larger.
enum {
  ST_OK = 0,
  ST_WARN = 1,
  ST_ERROR = 2,
  ST_FATAL = 3,
  ST_NOMEM = 4,
  ST_PASSWORDMEM = 5,
  ST_DECODEMEM = 6,
  ST_NOARCHIVE = 9,
  ST_PATHMEM = 10,
  ST_NOENTRIES = 11,
  ST_DISKFULL = 50,
  ST_EOF = 51,
  ST_ISFOLDER = 76,
  ST_FOLDERMADE = 77,
  ST_UNSUPPORTED = 81,
  ST_ALLWRONGPASSWORD = 82,
  ST_BADMODE = 99,
};

enum { UNIX_MODE_PRESENT = 0x8000, UNIX_MODE_HOST = 3 };

enum {
  EI_ENCRYPTED = 0x01,
  EI_DATADESCRIPTOR = 0x02,
  EI_UTF8NAME = 0x04,  // general-purpose flag bit 11 of the central header: the name is UTF-8
  EI_VOLUMELABEL = 0x20,
  EI_SYMLINK = 0x40,  // made on Unix as a symbolic link: the data is the link's target
};

enum {
  INPUT_BLOCK_SIZE = 8192,
  INPUT_CARRY_SIZE = 32,  // room before the block for an entry's unread bytes (TopUpEntryInput)
  WINDOW_SIZE = 32768,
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
  uint16_t method;
  uint8_t flags;
  uint16_t unixMode;  // UNIX_MODE_PRESENT | permission bits of a file made on Unix, else 0
  // The name's bytes as the central header stores them (their CRC-32 over at most
  // ENTRY_NAME_SIZE - 1 of them, and their count): the local header's must be the same.
  uint32_t rawNameCrc;
  uint16_t rawNameLength;
  uint8_t nameState;  // NAME_UNSAFE, NAME_TOO_LONG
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

struct CodeEntry;  // DEFLATE lookup-table entry, defined by the decoder

// Asks for a password: 0 when one stands in the buffer, -2 when nothing was entered.
typedef int (*PasswordCallback)(char *buffer, uint32_t size, const char *archivePath,
                                const char *entryName);

struct SessionState {
  // Archive input
  const char *archivePath;
  FileValue archiveFile;
  uint64_t archiveSize;
  uint8_t *inputBuffer;  // INPUT_BLOCK_SIZE + 4 bytes, with INPUT_CARRY_SIZE bytes before it
  uint8_t *blockEnd;     // inputBuffer + INPUT_BLOCK_SIZE: the look-ahead bytes
  uint8_t *inputPtr;
  int32_t inputCount;
  int64_t blockOffset;
  int64_t archivePrefix;
  int64_t compressedLeft;
  int32_t afterEntryCount;
  uint8_t *afterEntryPtr;
  uint8_t *extraField;
  char entryName[ENTRY_NAME_SIZE];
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
  uint8_t signatureBuffer[4];
  char localSignature[5];
  char centralSignature[5];
  char endSignature[5];
  const uint32_t *crcTable;

  // End of central directory
  int64_t endRecordOffset;
  int64_t centralEnd;
  uint64_t centralEntryCount;
  uint64_t centralSize;
  int64_t centralOffset;
  uint16_t commentLength;

  // Headers of the current entry
  CentralHeader central;
  LocalHeader local;
  uint64_t entrySize;

  // Entry block, with each entry's name as its central header gives it (decoded, Unicode Path
  // field applied): static storage, so the Windows program's file does not grow by it.
  EntryInfo entryBlock[ENTRY_BLOCK_COUNT];
  char entryNames[ENTRY_BLOCK_COUNT][ENTRY_NAME_SIZE];
  EntryInfo *currentEntry;

  // Output
  uint8_t window[WINDOW_SIZE];
  uint32_t outputCrc;
  FileValue outputFile;
  // The file being written: entryName itself when nothing stood there (made exclusively), else
  // a new name beside it, moved over it once it is whole.
  char asidePath[ENTRY_NAME_SIZE];
  int writingInPlace;  // asidePath is entryName
  // A link entry's data, gathered instead of written (MemAlloc, LINK_TARGET_SIZE bytes), and
  // its byte count; LINK_TARGET_SIZE once it is longer than a target may be.
  char *linkTarget;
  uint32_t linkLength;
  int targetKind;      // what stands at entryName (KIND_*): anything but KIND_ABSENT is replaced
  // For progress: the bytes produced so far in this run (written or not), and the sum of the
  // uncompressed sizes the central directory gives.
  uint64_t bytesDone;
  uint64_t bytesTotal;
  // bytesDone at which the current entry passes its declared size: the decoders stop there.
  uint64_t outputLimit;
  int writeState;
  uint8_t *copyPtr;
  int32_t copyCount;

  // DEFLATE decoder
  uint32_t windowPos;
  uintptr_t bitBuffer;  // a machine word: the decoder refills it a word at a time
  uint32_t bitCount;
  CodeEntry *fixedLiteralTable;
  CodeEntry *fixedDistanceTable;
  uint32_t fixedLiteralBits;
  uint32_t fixedDistanceBits;
  // The dynamic blocks' tables, kept from block to block and only ever grown.
  CodeEntry *dynamicTables;
  uint32_t dynamicTableEntries;

  // Decryption
  uint32_t keys[3];
  char *rememberedPassword;  // PASSWORD_SIZE bytes, or null
  int noMorePrompts;
  int firstEncrypted;
  PasswordCallback passwordCallback;

  // Replace prompt
  char replaceAnswer;
  int overwriteAllInRun;

  // Output path mapping
  // The folder part ("a/b/") of the last path mapped: every folder on it has been checked or
  // made in this run, so the next entry in the same folder need not look at them again.
  char knownFolder[ENTRY_NAME_SIZE];
  uint32_t knownFolderLength;

  // Modes of the folders this run made from folder entries, applied at its end
  // (output/folder_modes.cpp).
  uint8_t *folderModes;
  uint32_t folderModesSize;
  uint32_t folderModesUsed;

  // Where the central directory says entries start (archive offsets, ascending), and which of
  // them an entry has been extracted from: no two entries may share their data.
  uint64_t *entryStarts;
  uint8_t *entryStartTaken;
  uint32_t entryStartCount;
};

extern SessionState g_session;
