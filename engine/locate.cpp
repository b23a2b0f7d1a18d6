// Finds the end-of-central-directory record in the module's tail, works out how many bytes of
// program precede the archive, checks that a central directory starts where the record says,
// and hands over to the entry loop.
#include "engine/locate.h"
#include "core/crc32.h"
#include "core/front.h"
#include "core/input.h"
#include "core/signed_tail.h"
#include "engine/entry_loop.h"
#include "engine/entry_spans.h"
#include "engine/zip64.h"

enum { END_RECORD_SIZE = 22, SEARCH_BOUND = 66000, LOOKAHEAD = 3 };

int OpenArchive() {
  g_session.archiveFile = FileOpen(g_session.archivePath, "r");
  if (!g_session.archiveFile) {
    LogError(LoadText(TXT_CANNOT_OPEN), g_session.archivePath);
    return 1;
  }
  return 0;
}

static void CloseArchive() {
  FileClose(g_session.archiveFile);
  g_session.archiveFile = 0;
}

// Tries positions from last down to 0 of the buffer; a signature starting in the last three
// bytes of a full block is completed by the look-ahead bytes at blockEnd.
static uint8_t *SearchBackwards(int32_t last) {
  uint8_t *buffer = g_session.inputBuffer;
  for (int32_t i = last; i >= 0; i--) {
    if (buffer[i] == 0x50 && CompareSignature(buffer + i, g_session.endSignature, 4) == 0)
      return buffer + i;
  }
  return nullptr;
}

int FindEndRecord(uint32_t searchLength) {
  SessionState &s = g_session;
  const uint64_t size = s.archiveSize;
  uint8_t *found = nullptr;
  if (size <= INPUT_BLOCK_SIZE) {
    FileSeek(s.archiveFile, 0, SEEK_FROM_BEGIN);
    s.inputCount = static_cast<int32_t>(FileRead(s.inputBuffer, 1, uint32_t(size), s.archiveFile));
    if (static_cast<uint64_t>(s.inputCount) == size && size >= END_RECORD_SIZE)
      found = SearchBackwards(static_cast<int32_t>(size) - END_RECORD_SIZE);
  } else {
    int32_t tail = static_cast<int32_t>(size % INPUT_BLOCK_SIZE);
    int readFailed = 0;
    // Nothing from the file is at blockEnd until a tail has been read; zeros cannot
    // complete a signature.
    MemFill(s.blockEnd, 0, LOOKAHEAD);
    if (tail <= 18) {
      s.blockOffset = static_cast<int64_t>(size) - tail;
    } else {
      FileSeek(s.archiveFile, static_cast<int64_t>(size) - tail, SEEK_FROM_BEGIN);
      s.blockOffset = FileTell(s.archiveFile);
      s.inputCount = static_cast<int32_t>(FileRead(s.inputBuffer, 1, tail, s.archiveFile));
      if (s.inputCount < tail) {
        readFailed = 1;
      } else {
        if (tail >= END_RECORD_SIZE) found = SearchBackwards(tail - END_RECORD_SIZE);
        MemCopy(s.blockEnd, s.inputBuffer, LOOKAHEAD);
      }
    }
    uint32_t blocks = 0;
    if (searchLength > static_cast<uint32_t>(tail))
      blocks = (searchLength - tail + INPUT_BLOCK_SIZE - 1) / INPUT_BLOCK_SIZE;
    for (uint32_t i = 1; i <= blocks && !found && !readFailed; i++) {
      s.blockOffset -= INPUT_BLOCK_SIZE;
      FileSeek(s.archiveFile, s.blockOffset, SEEK_FROM_BEGIN);
      s.inputCount =
          static_cast<int32_t>(FileRead(s.inputBuffer, 1, INPUT_BLOCK_SIZE, s.archiveFile));
      if (s.inputCount < INPUT_BLOCK_SIZE) break;
      found = SearchBackwards(INPUT_BLOCK_SIZE - 1);
      MemCopy(s.blockEnd, s.inputBuffer, LOOKAHEAD);
    }
  }
  if (!found) {
    LogError(LoadText(TXT_DAMAGED));
    return ST_ERROR;
  }
  int32_t at = static_cast<int32_t>(found - s.inputBuffer);
  s.inputPtr = found;
  s.inputCount -= at;
  s.endRecordOffset = s.blockOffset + at;
  uint8_t record[END_RECORD_SIZE];
  // A signature in the file's last 21 bytes has no whole record behind it.
  if (ReadArchiveBytes(record, END_RECORD_SIZE) != END_RECORD_SIZE) return ST_EOF;
  s.centralEntryCount = GetU16(record + 10);
  s.centralSize = GetU32(record + 12);
  s.centralOffset = GetU32(record + 16);
  s.commentLength = static_cast<uint16_t>(GetU16(record + 20));
  s.centralEnd = s.centralOffset + static_cast<int64_t>(s.centralSize);
  return ST_OK;
}

int CheckArchiveComment() {
  if (g_session.commentLength == 0) return ST_OK;
  if (ReadOrSkipField(g_session.commentLength, FK_SKIP_COMMENT) != ST_OK) {
    LogError(LoadText(TXT_COMMENT_BROKEN));
    return ST_WARN;
  }
  return ST_OK;
}

static int Worse(int a, int b) { return a > b ? a : b; }

// Reads four bytes at the current place; 1 when they are a central header's signature.
static int AtCentralSignature() {
  SessionState &s = g_session;
  return ReadArchiveBytes(s.signatureBuffer, 4) != 0 &&
         CompareSignature(s.signatureBuffer, s.centralSignature, 4) == 0;
}

// Offsets and the prefix are bounded by the file's size (a ZIP64 record's have been checked
// against it), so the sum cannot wrap.
static int64_t FileOffsetOf(int64_t archiveOffset) { return archiveOffset + g_session.archivePrefix; }

int ProcessArchive() {
  SessionState &s = g_session;
  int isFolder = 0;
  uint64_t size = 0;
  if (FindPath(s.archivePath, &isFolder, &size) != 0) return ST_NOARCHIVE;
  if (isFolder) return ST_ISFOLDER;
  if (OpenArchive() != 0) return ST_NOARCHIVE;
  // A signature appended to the program is no part of the archive: the archive ends before it,
  // however large the certificate table is.
  s.archiveSize = EndBeforeCertificates(s.archiveFile, size);
  s.crcTable = GetCrcTable();
  s.blockOffset = 0;
  s.inputPtr = s.inputBuffer;

  uint32_t searchLength =
      s.archiveSize < uint64_t(SEARCH_BOUND) ? uint32_t(s.archiveSize) : uint32_t(SEARCH_BOUND);
  if (FindEndRecord(searchLength) != ST_OK) {
    CloseArchive();
    return ST_NOARCHIVE;
  }
  int result = CheckArchiveComment();

  // The central directory ends where the ZIP64 end record starts, if there is one, else where
  // the end record does.
  int64_t directoryEnd = s.endRecordOffset;
  if (ReadZip64EndRecord(&directoryEnd) != ST_OK) {
    LogError(LoadText(TXT_DAMAGED));
    CloseArchive();
    return ST_FATAL;
  }
  s.archivePrefix = directoryEnd - s.centralEnd;
  if (s.archivePrefix < 0) {
    LogError(LoadText(TXT_DAMAGED));
    result = ST_ERROR;
  } else if (s.archivePrefix > 0 && s.centralOffset == 0 && s.centralSize != 0) {
    // The central directory is then taken to begin right where the record's size says it
    // must, and the recorded offsets as file offsets.
    LogError(LoadText(TXT_DAMAGED));
    s.centralOffset = s.archivePrefix;
    s.archivePrefix = 0;
    result = ST_ERROR;
  }

  if (s.centralEnd == 0 && s.centralSize == 0) {
    LogError(LoadText(TXT_DAMAGED));
    CloseArchive();
    return Worse(result, ST_WARN);
  }

  int status = SeekArchive(FileOffsetOf(s.centralOffset));
  if (status != ST_OK) {
    CloseArchive();
    return status;
  }
  if (!AtCentralSignature()) {
    // Second assumption: the recorded offsets count from the start of the file.
    s.archivePrefix = 0;
    status = SeekArchive(s.centralOffset);
    if (status != ST_OK) {
      CloseArchive();
      return status;
    }
    if (!AtCentralSignature()) {
      LogError(LoadText(TXT_DAMAGED));
      CloseArchive();
      return ST_FATAL;
    }
    result = ST_ERROR;
  }
  // The directory is read twice: once whole for where every entry starts, then in blocks by
  // the entry loop.
  status = SeekArchive(FileOffsetOf(s.centralOffset));
  if (status == ST_OK) status = CollectEntryStarts();
  if (status == ST_NOMEM) LogError(LoadText(TXT_NO_MEMORY));
  if (status == ST_OK) status = SeekArchive(FileOffsetOf(s.centralOffset));
  if (status != ST_OK) {
    CloseArchive();
    return status;
  }
  result = Worse(result, ExtractAllEntries());
  CloseArchive();
  return result;
}
