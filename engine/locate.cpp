// Finds the end-of-central-directory record in the module's tail, works out how many bytes of
// program precede the archive, and checks that a central directory starts where the record
// says, for the run to go through. The comment script is read through the same search, so
// that it always comes from the end record the extraction takes.
#include "engine/locate.h"
#include "core/end_record.h"
#include "core/front.h"
#include "core/input.h"
#include "core/signed_tail.h"
#include "engine/entry_spans.h"
#include "engine/archive_run.h"
#include "engine/zip64.h"

void CloseArchive(ArchiveRun *run) {
  FileClose(run->input.file);
  run->input.file = 0;
}

// Tries positions from last down to 0 of the block; a signature starting in the last three
// bytes of a full block is completed by the look-ahead bytes after it.
static int32_t SearchBackwards(const ArchiveRun &s, int32_t last) {
  return FindSignatureBackwards(InputBlock(&s.input), last, s.endSignature);
}

int FindEndRecord(ArchiveRun *run, uint32_t searchLength) {
  ArchiveRun &s = *run;
  ArchiveInput *in = &s.input;
  const uint64_t size = in->size;
  int32_t found = -1;
  if (size <= INPUT_BLOCK_SIZE) {
    const int32_t got = ReadBlockAt(in, 0, uint32_t(size));
    if (static_cast<uint64_t>(got) == size && size >= END_RECORD_SIZE)
      found = SearchBackwards(s, static_cast<int32_t>(size) - END_RECORD_SIZE);
  } else {
    int32_t tail = static_cast<int32_t>(size % INPUT_BLOCK_SIZE);
    int64_t blockAt = static_cast<int64_t>(size) - tail;
    int readFailed = 0;
    // Nothing from the file is after the block until a tail has been read.
    ClearLookahead(in);
    if (tail > 18) {
      if (ReadBlockAt(in, blockAt, tail) < tail) {
        readFailed = 1;
      } else {
        if (tail >= END_RECORD_SIZE) found = SearchBackwards(s, tail - END_RECORD_SIZE);
        CarryLookahead(in);
      }
    }
    uint32_t blocks = 0;
    if (searchLength > static_cast<uint32_t>(tail))
      blocks = (searchLength - tail + INPUT_BLOCK_SIZE - 1) / INPUT_BLOCK_SIZE;
    for (uint32_t i = 1; i <= blocks && found < 0 && !readFailed; i++) {
      blockAt -= INPUT_BLOCK_SIZE;
      if (ReadBlockAt(in, blockAt, INPUT_BLOCK_SIZE) < INPUT_BLOCK_SIZE) break;
      found = SearchBackwards(s, INPUT_BLOCK_SIZE - 1);
      CarryLookahead(in);
    }
  }
  if (found < 0) return ST_ERROR;
  MoveWithinBlock(in, found);
  const int64_t foundAt = InputFileOffset(in);
  // The search covers whole blocks: a record it found further back than the bound is none.
  if (static_cast<uint64_t>(foundAt) + searchLength < size) return ST_ERROR;
  s.endRecordOffset = foundAt;
  uint8_t record[END_RECORD_SIZE];
  // A signature in the file's last 21 bytes has no whole record behind it.
  if (ReadArchiveBytes(in, record, END_RECORD_SIZE) != END_RECORD_SIZE) return ST_EOF;
  s.centralEntryCount = GetU16(record + 10);
  s.centralSize = GetU32(record + 12);
  s.centralOffset = GetU32(record + 16);
  s.commentLength = static_cast<uint16_t>(GetU16(record + 20));
  s.centralEnd = s.centralOffset + static_cast<int64_t>(s.centralSize);
  return ST_OK;
}

int CheckArchiveComment(ArchiveRun *run) {
  if (run->commentLength == 0) return ST_OK;
  if (SkipArchiveBytes(&run->input, run->commentLength) != ST_OK) {
    LogFault(TXT_COMMENT_BROKEN);
    return ST_WARN;
  }
  return ST_OK;
}

// Reads four bytes at the current place; 1 when they are a central header's signature.
static int AtCentralSignature(ArchiveRun &s) {
  return ReadArchiveBytes(&s.input, s.signatureBuffer, 4) != 0 &&
         CompareTextBounded(s.signatureBuffer, s.centralSignature, 4) == 0;
}

// Offsets and the prefix are bounded by the file's size (a ZIP64 record's have been checked
// against it), so the sum cannot wrap.
static int64_t FileOffsetOf(const ArchiveRun &s, int64_t archiveOffset) {
  return archiveOffset + s.archivePrefix;
}

// Opens the archive and finds its end record, for the script and the extraction alike. The
// archive ends at the end of the file, or where a signed program's certificate table begins
// (the signature is no part of it, however large its table). With report set, a file that
// cannot be opened and one without an end record are reported; the script's reading is
// silent, as the extraction reports them. ST_OK with the file open, else the file is closed.
static int OpenArchiveEnd(ArchiveRun *run, int report) {
  ArchiveRun &s = *run;
  int isFolder = 0;
  uint64_t size = 0;
  if (FindPath(s.archivePath, &isFolder, &size) != 0) return ST_NOARCHIVE;
  if (isFolder) return ST_ISFOLDER;
  s.input.file = FileOpen(s.archivePath, "r");
  if (!s.input.file) {
    if (report) LogCannot(TXT_CANNOT_OPEN, s.archivePath);
    return ST_NOARCHIVE;
  }
  s.input.size = EndBeforeCertificates(s.input.file, size);
  const uint64_t archiveSize = s.input.size;
  uint32_t searchLength = archiveSize < uint64_t(END_RECORD_SEARCH_BOUND)
                              ? uint32_t(archiveSize)
                              : uint32_t(END_RECORD_SEARCH_BOUND);
  const int found = FindEndRecord(run, searchLength);
  if (found == ST_OK) return ST_OK;
  if (found == ST_ERROR && report) LogFault(TXT_DAMAGED);
  CloseArchive(run);
  return ST_NOARCHIVE;
}

int ReadEndComment(ArchiveRun *run, char **text, uint32_t *length) {
  ArchiveRun &s = *run;
  int status = OpenArchiveEnd(run, 0);
  if (status != ST_OK) return status;
  const uint32_t take = EndCommentLength(
      s.commentLength, s.input.size - static_cast<uint64_t>(s.endRecordOffset) - END_RECORD_SIZE);
  char *copy = take > 0 ? static_cast<char *>(MemAlloc(take + 1)) : nullptr;
  if (copy && ReadArchiveBytes(&s.input, copy, take) == take) {
    copy[take] = 0;
    *text = copy;
    *length = take;
    copy = nullptr;
  }
  MemFree(copy);
  CloseArchive(run);
  return ST_OK;
}

// Opens the archive, finds its end record (and a ZIP64 one), works out the program's bytes
// before the archive and checks that a central directory starts where the records say; damage
// found on the way and mended is told. ST_OK with the input at the directory's first header
// and the file open; otherwise the run's status, the file closed.
int OpenCentralDirectory(ArchiveRun *run) {
  ArchiveRun &s = *run;
  const int opened = OpenArchiveEnd(run, 1);
  if (opened != ST_OK) return opened;
  CheckArchiveComment(run);  // a broken comment is told, and the run goes on

  // The central directory ends where the ZIP64 end record starts, if there is one, else where
  // the end record does.
  int64_t directoryEnd = s.endRecordOffset;
  if (ReadZip64EndRecord(run, &directoryEnd) != ST_OK) {
    LogFault(TXT_DAMAGED);
    CloseArchive(run);
    return ST_FATAL;
  }
  s.archivePrefix = directoryEnd - s.centralEnd;
  if (s.archivePrefix < 0) {
    LogFault(TXT_DAMAGED);
  } else if (s.archivePrefix > 0 && s.centralOffset == 0 && s.centralSize != 0) {
    // The central directory is then taken to begin right where the record's size says it
    // must, and the recorded offsets as file offsets.
    LogFault(TXT_DAMAGED);
    s.centralOffset = s.archivePrefix;
    s.archivePrefix = 0;
  }

  if (s.centralEnd == 0 && s.centralSize == 0) {
    LogFault(TXT_DAMAGED);
    CloseArchive(run);
    return ST_WARN;  // no directory, nothing to extract: told
  }

  int status = SeekArchive(&s.input, FileOffsetOf(s, s.centralOffset));
  if (status != ST_OK) {
    CloseArchive(run);
    return status;
  }
  if (!AtCentralSignature(s)) {
    // Second assumption: the recorded offsets count from the start of the file.
    s.archivePrefix = 0;
    status = SeekArchive(&s.input, s.centralOffset);
    if (status != ST_OK) {
      CloseArchive(run);
      return status;
    }
    if (!AtCentralSignature(s)) {
      LogFault(TXT_DAMAGED);
      CloseArchive(run);
      return ST_FATAL;
    }
  }
  // The directory is read twice: once whole for where every entry starts, then in blocks by
  // the entry loop.
  status = SeekArchive(&s.input, FileOffsetOf(s, s.centralOffset));
  if (status == ST_OK) status = CollectEntryStarts(run);
  if (status == ST_NOMEM) LogFault(TXT_NO_MEMORY);
  if (status == ST_FATAL) LogFault(TXT_DAMAGED);
  if (status == ST_OK) status = SeekArchive(&s.input, FileOffsetOf(s, s.centralOffset));
  if (status != ST_OK) {
    CloseArchive(run);
    return status;
  }
  return ST_OK;
}
