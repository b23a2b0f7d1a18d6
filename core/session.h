// The state of one extraction run. There is exactly one SessionState; ResetSession zeroes it
// at the start of every run and every engine file reads and writes its fields directly.
#pragma once
#include <stdint.h>
#include "core/input.h"
#include "core/status.h"
#include "core/zip_records.h"
#include "platform/platform.h"

struct Inflater;     // decode/inflate.h
struct EntryOutput;  // output/write_entry.h

// Asks for a password: 0 when one stands in the buffer, -2 when nothing was entered.
typedef int (*PasswordCallback)(char *buffer, uint32_t size, const char *archivePath,
                                const char *entryName);

struct SessionState {
  // Archive input
  const char *archivePath;
  ArchiveInput input;
  int64_t archivePrefix;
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

  // The decoder and the output of the entry being extracted (engine/run.cpp makes them).
  Inflater *decoder;
  EntryOutput *output;
  // For progress: the bytes produced so far in this run (written or not), and the sum of the
  // uncompressed sizes the central directory gives.
  uint64_t bytesDone;
  uint64_t bytesTotal;

  // Decryption
  CipherKeys keys;
  char *rememberedPassword;  // PASSWORD_SIZE bytes, or null
  int noMorePrompts;
  int firstEncrypted;
  PasswordCallback passwordCallback;

  // Replace prompt
  char replaceAnswer;
  int yesToAllAnswered;  // the user answered Yes to All at a replace prompt of this run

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
