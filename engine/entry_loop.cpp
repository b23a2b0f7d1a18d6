// The loop over the archive's entries. The central directory is read in blocks of up to 64
// accepted entries, names decoded there; each block is then extracted entry by entry from the
// local headers, which must agree with the central ones, and the input goes back to the place
// in the central directory where reading stopped.
#include "engine/entry_loop.h"
#include "core/app_state.h"
#include "core/entry_name.h"
#include "core/front.h"
#include "core/input.h"
#include "core/session.h"
#include "decode/decrypt.h"
#include "engine/entry_spans.h"
#include "engine/extract_entry.h"
#include "engine/zip64.h"
#include "output/folder_modes.h"
#include "output/path_map.h"
#include "output/write_entry.h"

enum { CENTRAL_HEADER_SIZE = 42, LOCAL_HEADER_SIZE = 26, HOST_SYSTEM_CAP = 18 };
enum {
  FLAG_UTF8_NAME = 0x0800,  // general-purpose bit 11: the name is UTF-8
  FLAG_DATA_DESCRIPTOR = 0x0008,  // CRC and sizes follow the data; the local ones may be 0
  ATTR_FOLDER_BIT = 0x10,   // MS-DOS attribute: a folder
  ZIP64_VERSION = 45,       // the version that needs the ZIP64 records
};

static int Worse(int a, int b) { return a > b ? a : b; }

// A header or signature cut short by the end of the file counts as not readable at all.
static int ReadExactly(void *destination, uint32_t count) {
  return ReadArchiveBytes(&g_session.input, destination, count) == count;
}

static int AtSignature(const char *signature) {
  return ReadExactly(g_session.signatureBuffer, 4) &&
         CompareSignature(g_session.signatureBuffer, signature, 4) == 0;
}


int ReadCentralHeader() {
  SessionState &s = g_session;
  uint8_t h[CENTRAL_HEADER_SIZE];
  if (!ReadExactly(h, CENTRAL_HEADER_SIZE)) return ST_EOF;
  CentralHeader &c = s.central;
  c.versionMadeBy = h[0];
  c.hostSystem = h[1];
  c.versionNeeded = h[2];
  c.versionNeededHigh = h[3];
  c.flags = static_cast<uint16_t>(GetU16(h + 4));
  c.method = static_cast<uint16_t>(GetU16(h + 6));
  c.time = static_cast<uint16_t>(GetU16(h + 8));
  c.date = static_cast<uint16_t>(GetU16(h + 10));
  c.crc32 = GetU32(h + 12);
  c.compressedSize = GetU32(h + 16);
  c.uncompressedSize = GetU32(h + 20);
  c.nameLength = static_cast<uint16_t>(GetU16(h + 24));
  c.extraLength = static_cast<uint16_t>(GetU16(h + 26));
  c.commentLength = static_cast<uint16_t>(GetU16(h + 28));
  c.externalAttributes = GetU32(h + 34);
  c.localHeaderOffset = GetU32(h + 38);

  EntryInfo *e = s.currentEntry;
  e->hostSystem = c.hostSystem < HOST_SYSTEM_CAP ? c.hostSystem : uint32_t(HOST_SYSTEM_CAP);
  uint32_t host = e->hostSystem;
  int labelHost = host == 0 || host == 5 || host == 6 || host == 11;
  if ((c.externalAttributes & 0x08) && labelHost)
    e->flags |= EI_VOLUMELABEL;
  else
    e->flags &= ~EI_VOLUMELABEL;
  if (c.flags & FLAG_UTF8_NAME)
    e->flags |= EI_UTF8NAME;
  else
    e->flags &= ~EI_UTF8NAME;
  s.nameIsUtf8 = (c.flags & FLAG_UTF8_NAME) != 0;
  return ST_OK;
}

// Keeps the entry's name as the central header gives it, for the extraction pass: the local
// header only has to repeat its bytes. An MS-DOS, OS/2 or Windows entry with the folder
// attribute and no data is a folder, also where the archiver wrote no '/' after its name.
static void KeepCentralName(EntryInfo *e, const CentralHeader &c) {
  SessionState &s = g_session;
  char *name = s.entryNames[e - s.entryBlock];
  TextCopy(name, s.entryName);
  e->rawNameCrc = s.nameCrc;
  e->rawNameLength = c.nameLength;
  e->nameState = static_cast<uint8_t>((s.nameUnsafe ? NAME_UNSAFE : 0) | (s.nameTooLong ? NAME_TOO_LONG : 0));
  const uint32_t host = e->hostSystem, length = TextLength(name);
  const int dosHost = host == 0 || host == 6 || host == 11;
  if (dosHost && (c.externalAttributes & ATTR_FOLDER_BIT) && c.uncompressedSize == 0 && length > 0 &&
      length < ENTRY_NAME_SIZE - 1 && name[length - 1] != '/') {
    name[length] = '/';
    name[length + 1] = 0;
  }
}

int AcceptEntry() {
  SessionState &s = g_session;
  const CentralHeader &c = s.central;
  EntryInfo *e = s.currentEntry;
  const uint32_t unixMode = c.externalAttributes >> 16, unixType = unixMode & 0170000;
  const int isLink = c.hostSystem == UNIX_MODE_HOST && unixType == 0120000;
  e->flags = static_cast<uint8_t>((e->flags & (EI_VOLUMELABEL | EI_UTF8NAME)) | ((c.flags & 0x01) ? EI_ENCRYPTED : 0) |
                                  ((c.flags & 0x08) ? EI_DATADESCRIPTOR : 0) | (isLink ? EI_SYMLINK : 0));
  e->crc32 = c.crc32;
  e->compressedSize = c.compressedSize;
  uint8_t versionLimit = c.versionNeededHigh == 2 ? 42 : 20;
  // 4.5 asks for the ZIP64 records, which are read; what later versions add is refused.
  const int versionKnown = c.versionNeeded <= versionLimit || c.versionNeeded == ZIP64_VERSION;
  if (!versionKnown || (c.method != 0 && c.method != 8)) {
    LogTextError(TXT_UNKNOWN_METHOD);
    return 0;
  }
  e->attributes = (c.externalAttributes | ATTR_ARCHIVE) & 0xFF;
  // The permission bits of a plain file or a folder made on Unix, for a front that applies
  // them; never set-user-id, set-group-id or sticky. An archiver that wrote no mode leaves
  // them 0.
  const int plainFile = unixType == 0100000 || unixType == 0 || unixType == 0040000;
  e->unixMode = c.hostSystem == UNIX_MODE_HOST && plainFile && (unixMode & 0777)
                    ? static_cast<uint16_t>(UNIX_MODE_PRESENT | (unixMode & 0777))
                    : 0;
  e->localHeaderOffset = c.localHeaderOffset;
  e->uncompressedSize = c.uncompressedSize;
  e->method = c.method;
  KeepCentralName(e, c);
  return 1;
}

int ReadLocalHeader() {
  SessionState &s = g_session;
  uint8_t h[LOCAL_HEADER_SIZE];
  if (!ReadExactly(h, LOCAL_HEADER_SIZE)) return ST_EOF;
  LocalHeader &l = s.local;
  l.flags = static_cast<uint16_t>(GetU16(h + 2));
  l.method = static_cast<uint16_t>(GetU16(h + 4));
  l.time = static_cast<uint16_t>(GetU16(h + 6));
  l.date = static_cast<uint16_t>(GetU16(h + 8));
  l.crc32 = GetU32(h + 10);
  l.compressedSize = GetU32(h + 14);
  l.uncompressedSize = GetU32(h + 18);
  l.nameLength = static_cast<uint16_t>(GetU16(h + 22));
  l.extraLength = static_cast<uint16_t>(GetU16(h + 24));
  return ST_OK;
}

// Reads the name, extra field and comment of a central header. Returns the worst result; a
// result above 1 has been logged with the name and ends the caller's work on it.
static int ReadCentralFields(uint32_t nameLength, uint32_t extraLength, uint32_t commentLength) {
  const uint32_t lengths[3] = {nameLength, extraLength, commentLength};
  const int kinds[3] = {FK_NAME, FK_EXTRA, FK_SKIP};
  int worst = ST_OK;
  for (int i = 0; i < 3; i++) {
    int r = ReadOrSkipField(&g_session.input, lengths[i], kinds[i]);
    if (r == ST_OK && kinds[i] == FK_EXTRA) {
      // The extra field may name the entry in UTF-8 and hold its 64-bit sizes and offset; a
      // value left to a ZIP64 field that is missing makes the header broken.
      const uint8_t *extra = extraLength > 0 ? g_session.extraField : nullptr;
      r = ApplyUnicodePathField(extra, extraLength);
      r = Worse(r, ApplyZip64Central(extra, extraLength));
    }
    worst = Worse(worst, r);
    if (r > ST_WARN) {
      LogTextError(TXT_HEADER_BROKEN);
      return worst;
    }
  }
  return worst;
}

// Reads the local header's name and extra field and holds them against the central header,
// which is the truth: the same name bytes and method always, and where no data descriptor
// follows the data, the same CRC and sizes (ZIP64 values included). On agreement the entry
// is set up from the central values; otherwise it is reported and ST_ERROR (or the read's
// failure) returned. entryName is the central one either way.
static int ReadLocalFields() {
  SessionState &s = g_session;
  LocalHeader &l = s.local;
  const EntryInfo &e = *s.currentEntry;
  int r = ReadOrSkipField(&s.input, l.nameLength, FK_RAW_NAME);
  const int sameName = l.nameLength == e.rawNameLength && s.nameCrc == e.rawNameCrc;
  if (r <= ST_WARN) r = ReadOrSkipField(&s.input, l.extraLength, FK_EXTRA);
  if (r == ST_OK) r = ApplyZip64Local(l.extraLength > 0 ? s.extraField : nullptr, l.extraLength);
  TextCopy(s.entryName, s.entryNames[&e - s.entryBlock]);
  s.nameUnsafe = e.nameState & NAME_UNSAFE;
  s.nameTooLong = (e.nameState & NAME_TOO_LONG) != 0;
  int agrees = r <= ST_WARN && sameName && l.method == e.method;
  if (agrees && !(l.flags & FLAG_DATA_DESCRIPTOR))
    agrees = l.crc32 == e.crc32 && l.compressedSize == e.compressedSize &&
             l.uncompressedSize == e.uncompressedSize;
  if (!agrees) {
    LogTextError(TXT_HEADER_BROKEN);
    return Worse(r, ST_ERROR);
  }
  l.crc32 = e.crc32;  // the decryption header's check byte without a data descriptor
  StartEntryData(&s.input, static_cast<int64_t>(e.compressedSize));
  s.entrySize = e.uncompressedSize;
  return ST_OK;
}

// The file position of an archive-relative offset; an offset beyond the file counts as
// negative (an offset from a ZIP64 field has been checked against the file already; a 32-bit
// one is below 4 GB), so the sum cannot wrap.
static int64_t LocalPosition(uint64_t localHeaderOffset) {
  if (localHeaderOffset > g_session.input.size && localHeaderOffset > 0xFFFFFFFFu) return -1;
  return static_cast<int64_t>(localHeaderOffset) + g_session.archivePrefix;
}

// What the entry loop does next after settling the output path and an existing file.
enum Decision { GO_ON, NEXT_ENTRY, END_BLOCK };

// Maps the name to its output path and settles an existing file with the replace prompt.
static Decision SettleOutputPath(int *worst) {
  SessionState &s = g_session;
  int nameEdited = 0;
  for (;;) {
    int h = MapEntryPath(nameEdited);
    // A folder this run made takes the mode the archive gives it, once the run is over; one
    // that was there keeps its own.
    if (h == ST_FOLDERMADE && s.currentEntry->unixMode)
      DeferFolderMode(s.entryName, s.currentEntry->unixMode & 0777);
    if (h == 2 || h == ST_FOLDERMADE) return NEXT_ENTRY;
    if (h != 0 && h != 1) {
      *worst = Worse(*worst, ST_ERROR);
      return NEXT_ENTRY;
    }
    // A plain file or a link at the entry's own path may be replaced: the new file or link is
    // renamed over the name itself, so a link there is never followed (an upgrade over the
    // links a first run made). A FIFO or device would not be a file at all.
    const int kind = s.output->targetKind;
    if (kind == KIND_OTHER) {
      LogTextError(TXT_CANNOT_CREATE);
      *worst = Worse(*worst, ST_ERROR);
      return NEXT_ENTRY;
    }
    if (kind == KIND_ABSENT || s.overwriteAllInRun) return GO_ON;

    int renamed = 0;
    while (!renamed) {
      char name[ENTRY_NAME_SIZE];
      TextCopyBounded(name, s.entryName, ENTRY_NAME_SIZE);
      name[ENTRY_NAME_SIZE - 1] = 0;
      // Cleared before each prompt: an answer still 0 afterwards means that no prompt
      // could be shown, and the entry is skipped rather than asked about forever.
      s.replaceAnswer = 0;
      PromptReplace(&s.replaceAnswer, name, s.entrySize,
                    (static_cast<uint32_t>(s.local.date) << 16) | s.local.time);
      switch (s.replaceAnswer) {
        case 'Y':
          return GO_ON;
        case 'A':
          s.overwriteAllInRun = 1;
          return GO_ON;
        case 'N':
          return NEXT_ENTRY;
        case 'C':
          return END_BLOCK;
        case 'R': {
          name[ENTRY_NAME_SIZE - 1] = 0;
          uint32_t length = TextLength(name);
          if (length > 0 && name[length - 1] == '\n') name[--length] = 0;
          if (length == 0) break;  // an empty name is no name: ask again
          // Nor is one longer than a path may be: it is never cut into another name.
          if (NameCharacterCount(name, length) > NAME_CHARS_MAX) break;
          TextCopy(s.entryName, name);
          nameEdited = 1;
          renamed = 1;
          break;
        }
        case 0:
          LogTextError(TXT_CANNOT_CREATE);
          *worst = Worse(*worst, ST_ERROR);
          return NEXT_ENTRY;
        default:
          break;  // ask again
      }
    }
  }
}

int ExtractAllEntries() {
  SessionState &s = g_session;
  int worst = ST_OK;
  int64_t entryIndex = -1;
  int64_t blockNumber = 0;
  uint64_t rejectedCount = 0;
  uint64_t wrongPasswordCount = 0;
  int64_t savedPrefix = 0;
  s.currentEntry = s.entryBlock;
  s.firstEncrypted = 1;

  while (s.centralEntryCount != 0 && g_app.stopState == STOP_NONE) {
    // Central pass: up to 64 accepted entries.
    int blockCount = 0;
    while (s.centralEntryCount != 0 && blockCount < ENTRY_BLOCK_COUNT) {
      s.centralEntryCount--;
      s.currentEntry = &s.entryBlock[blockCount];
      s.currentEntry->flags = 0;
      int stop = 0;
      // The directory was found whole before the run (CollectEntryStarts): a header missing
      // here means the file changed since.
      if (!AtSignature(s.centralSignature)) {
        LogTextError(TXT_DAMAGED);
        worst = ST_FATAL;
        stop = 1;
      } else {
        int r = ReadCentralHeader();
        if (r != ST_OK) {
          worst = r;
          stop = 1;
        } else {
          r = ReadCentralFields(s.central.nameLength, s.central.extraLength,
                                s.central.commentLength);
          worst = Worse(worst, r);
          if (r > ST_WARN) {
            stop = 1;
          } else if (AcceptEntry()) {
            blockCount++;
          } else {
            rejectedCount++;
          }
        }
      }
      if (stop) {
        s.centralEntryCount = 0;  // no further block; this block is still extracted
        break;
      }
    }

    const InputMark directoryMark = MarkInput(&s.input);

    // Extraction pass.
    for (int k = 0; k < blockCount; k++) {
      entryIndex = blockNumber * ENTRY_BLOCK_COUNT + k;
      s.currentEntry = &s.entryBlock[k];
      int64_t p = LocalPosition(s.currentEntry->localHeaderOffset);
      if (p < 0) {
        LogTextError(TXT_DAMAGED);
        worst = ST_ERROR;
        if (entryIndex == 0 && s.archivePrefix != 0) {
          savedPrefix = s.archivePrefix;
          s.archivePrefix = 0;
          p = LocalPosition(s.currentEntry->localHeaderOffset);
        } else {
          worst = ST_FATAL;
          continue;
        }
        if (p < 0) {
          LogTextError(TXT_DAMAGED);
          worst = ST_FATAL;
          continue;
        }
      }
      if (SeekArchive(&s.input, p) != ST_OK || !ReadExactly(s.signatureBuffer, 4)) {
        LogTextError(TXT_DAMAGED);
        worst = ST_FATAL;
        continue;
      }
      if (CompareSignature(s.signatureBuffer, s.localSignature, 4) != 0) {
        LogTextError(TXT_DAMAGED);
        worst = ST_ERROR;
        int retry = (entryIndex == 0 && s.archivePrefix != 0) ||
                    (s.archivePrefix == 0 && savedPrefix != 0);
        if (!retry) continue;
        if (s.archivePrefix != 0) {
          savedPrefix = s.archivePrefix;
          s.archivePrefix = 0;
        } else {
          s.archivePrefix = savedPrefix;
        }
        p = LocalPosition(s.currentEntry->localHeaderOffset);
        if (p < 0) return ST_FATAL;
        if (SeekArchive(&s.input, p) != ST_OK) return ST_EOF;
        if (!AtSignature(s.localSignature)) {
          LogTextError(TXT_DAMAGED);
          worst = ST_FATAL;
          continue;
        }
      }
      int r = ReadLocalHeader();
      if (r != ST_OK) {
        LogTextError(TXT_DAMAGED);
        worst = r;
        continue;
      }
      MemFree(s.extraField);
      s.extraField = nullptr;
      r = ReadLocalFields();
      if (r != ST_OK) {
        worst = Worse(worst, r);
        continue;
      }
      uint64_t dataEnd = uint64_t(s.currentEntry->localHeaderOffset) + 4 + LOCAL_HEADER_SIZE +
                         s.local.nameLength + s.local.extraLength + s.currentEntry->compressedSize;
      if (ClaimEntrySpan(s.currentEntry->localHeaderOffset, dataEnd) != 0) {
        LogTextError(TXT_HEADER_BROKEN);
        worst = Worse(worst, ST_ERROR);
        continue;
      }

      if (g_app.listEntry) {  // a listing reads the headers only
        g_app.listEntry(s.entryName, s.entrySize, s.local.date, s.local.time,
                        s.currentEntry->flags & EI_ENCRYPTED);
        continue;
      }
      if (!AnnounceEntry(s.entryName)) break;
      // A check writes nothing, so no path is mapped and no folder made.
      Decision decision = g_app.checkOnly ? GO_ON : SettleOutputPath(&worst);
      if (decision == END_BLOCK) break;
      if (decision == NEXT_ENTRY) continue;

      if (s.currentEntry->flags & EI_ENCRYPTED) {
        r = DecryptEntryHeader();
        if (r != 0) {
          if (g_app.stopState != STOP_NONE) break;  // cancelled at the password prompt
          if (r == 1)
            wrongPasswordCount++;
          else
            worst = Worse(worst, r);
          LogTextError(TXT_WRONG_PASSWORD);
          continue;
        }
      }
      r = ExtractEntry();
      if (r != ST_OK) {
        worst = Worse(worst, r);
        if (s.output->writeState == WRITE_FAILED) return worst;  // a failed write ends the run
      }
    }

    // Back to the central directory where its reading stopped.
    ReturnToMark(&s.input, directoryMark);
    blockNumber++;
  }

  const uint64_t taken = static_cast<uint64_t>(entryIndex + 1);
  if (taken == 0 && worst <= ST_WARN) return rejectedCount > 0 ? ST_UNSUPPORTED : ST_NOENTRIES;
  if (wrongPasswordCount == taken && worst <= ST_WARN) return ST_ALLWRONGPASSWORD;
  if (rejectedCount > 0 && worst <= ST_WARN) return ST_UNSUPPORTED;
  if (wrongPasswordCount > 0 && worst == ST_OK) return ST_WARN;
  return worst;
}
