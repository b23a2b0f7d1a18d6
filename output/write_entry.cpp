// The output side of one entry: a new file (or a link's target gathered in memory), filled
// through the 32 KB window by FlushWindow, which keeps the CRC-32 of everything produced. Where
// a file stands at the target, the new one is written beside it and takes its place only once
// it is whole and its CRC matched: a file the user agreed to replace is never lost to a failed
// entry. A file that cannot be trusted whole is deleted, under whatever name it was made.
#include "output/write_entry.h"
#include "core/app_state.h"
#include "core/crc32.h"
#include "core/entry_name.h"
#include "core/front.h"

enum { LINK_TARGET_SIZE = 1024 };

static int ReportWriteError() {
  LogCannot(TXT_WRITE_ERROR, "");
  g_session.writeState = 2;
  return ST_DISKFULL;
}

int FlushWindow(const uint8_t *data, uint32_t count) {
  SessionState &s = g_session;
  s.outputCrc = Crc32Update(s.outputCrc, data, count);
  s.bytesDone += count;
  if (count == 0) return ST_OK;
  if (s.writeState != 0) return ST_DISKFULL;
  if (g_app.checkOnly) return ST_OK;  // a check only needs the CRC
  if (s.linkTarget) {
    if (s.linkLength + count >= LINK_TARGET_SIZE) {
      s.linkLength = LINK_TARGET_SIZE;  // too long for any target: refused whole, never cut
    } else {
      MemCopy(s.linkTarget + s.linkLength, data, count);
      s.linkLength += count;
      s.linkTarget[s.linkLength] = 0;  // a NUL inside shows as a shorter text, and is refused
    }
    return ST_OK;
  }
  if (FileWrite(data, 1, count, s.outputFile) < count) return ReportWriteError();
  return ST_OK;
}

// A read-only file refuses deletion on Windows: clear its attributes first, so that a file
// given up is really gone.
void DeleteOutputFile(const char *path) {
  if (g_app.checkOnly) return;  // nothing was created
  SetPathAttributes(path, 0);
  DeletePath(path);
}

enum { ASIDE_NAME_TRIES = 100 };

// Creates the file the entry is written to, always exclusively, so that nothing already there
// is ever opened. Where nothing stands at the target, that is the target itself: a failed entry
// deletes it again, and no second name and rename are paid for every file of an archive.
// Otherwise it is "~vsfx<n>.tmp" in the target's folder, which the whole file replaces the
// target with; where no such name fits the path limit, the file cannot be replaced.
static int OpenOutputFile() {
  SessionState &s = g_session;
  s.outputFile = 0;
  s.writingInPlace = s.targetKind == KIND_ABSENT;
  if (s.writingInPlace) {
    TextCopy(s.asidePath, s.entryName);
    s.outputFile = FileCreateNew(s.asidePath, nullptr);
  } else {
    uint32_t folderLength = 0;
    for (uint32_t i = 0; s.entryName[i]; i++)
      if (s.entryName[i] == '/' || (i == 1 && s.entryName[1] == ':'))
        folderLength = i + 1;
    for (int n = 0; n < ASIDE_NAME_TRIES && !s.outputFile; n++) {
      char name[16];
      uint32_t nameLength = static_cast<uint32_t>(FormatInto(name, sizeof(name), "~vsfx%d.tmp", n));
      if (NameCharacterCount(s.entryName, folderLength) + nameLength > NAME_CHARS_MAX) break;
      MemCopy(s.asidePath, s.entryName, folderLength);
      TextCopy(s.asidePath + folderLength, name);
      s.outputFile = FileCreateNew(s.asidePath, s.entryName);
    }
  }
  if (!s.outputFile) {
    LogCannotMake(TXT_CANNOT_CREATE, s.entryName);
    return 1;
  }
  return 0;
}

static void CloseOutputFile() {
  SessionState &s = g_session;
  uint32_t a = s.currentEntry->attributes;
  int applyAttributes = (a & 0x5F) != 0;
  if (FinishOutputFile(s.outputFile, s.asidePath, applyAttributes, a & 0x7F, s.local.date,
                       s.local.time) != 0)
    LogCannot(TXT_CANNOT_OPEN, s.entryName);
  s.outputFile = 0;
  // The permission bits the archive gives hold for a new file and a replaced one alike;
  // without them a replaced file has kept those of the file it replaces (FileCreateNew).
  if (g_app.applyUnixMode && s.currentEntry->unixMode)
    g_app.applyUnixMode(s.asidePath, s.currentEntry->unixMode & 0777);
}

// The whole, checked file takes the target's place.
static int PutOutputInPlace() {
  SessionState &s = g_session;
  if (g_app.checkOnly || s.writingInPlace || ReplacePath(s.asidePath, s.entryName) == 0)
    return ST_OK;
  LogCannot(TXT_CANNOT_CREATE, s.entryName);
  DeleteOutputFile(s.asidePath);
  return ST_ERROR;
}

// A link may only lead to a place inside the destination, whoever follows it later: its
// target is relative, and its ".." parts come first and climb no higher than the folders the
// link itself stands in, counted in its canonical path (no empty or "." component adds a '/'
// there). A ".." after a name is refused too: that name may be a link itself, made by this
// archive, and ".." would then climb from wherever it leads.
static int LinkStaysInside(const char *target, uint32_t length, const char *linkPath) {
  if (length == 0 || length >= LINK_TARGET_SIZE || TextLength(target) != length) return 0;
  if (target[0] == '/' || linkPath[0] == '/') return 0;
  int depth = 0;
  for (const char *p = linkPath; *p; p++) depth += *p == '/';
  int named = 0;
  for (const char *p = target; *p;) {
    const char *end = p;
    while (*end && *end != '/') end++;
    uint32_t part = static_cast<uint32_t>(end - p);
    if (part == 2 && p[0] == '.' && p[1] == '.') {
      if (named || --depth < 0) return 0;
    } else if (part > 0 && !(part == 1 && p[0] == '.')) {
      named = 1;
    }
    p = *end ? end + 1 : end;
  }
  return 1;
}

// The checked target becomes the link; a target that could lead outside is refused.
static int PutLinkInPlace() {
  SessionState &s = g_session;
  if (!LinkStaysInside(s.linkTarget, s.linkLength, s.entryName)) {
    LogTextError(TXT_UNSAFE_NAME);
    return ST_ERROR;
  }
  if (g_app.makeLink(s.linkTarget, s.entryName) == 0) return ST_OK;
  LogCannot(TXT_CANNOT_CREATE, s.entryName);
  return ST_ERROR;
}

int OpenEntryOutput() {
  SessionState &s = g_session;
  // A link entry on a system that makes links: its data, the target, is gathered, not written.
  s.linkTarget = nullptr;
  s.linkLength = 0;
  if (!g_app.checkOnly && g_app.makeLink && (s.currentEntry->flags & EI_SYMLINK)) {
    s.linkTarget = static_cast<char *>(MemAlloc(LINK_TARGET_SIZE));
    if (!s.linkTarget) {
      LogTextError(TXT_NO_MEMORY);
      return ST_ERROR;
    }
    s.linkTarget[0] = 0;
  } else if (!g_app.checkOnly && OpenOutputFile() != 0) {
    return ST_DISKFULL;
  }
  return ST_OK;
}

void CloseEntryOutput() {
  if (!g_app.checkOnly && !g_session.linkTarget) CloseOutputFile();
}

int KeepEntryOutput() {
  return g_session.linkTarget ? PutLinkInPlace() : PutOutputInPlace();
}

void DropEntryOutput() {
  if (!g_session.linkTarget) DeleteOutputFile(g_session.asidePath);
}

void ReleaseEntryOutput() {
  MemFree(g_session.linkTarget);
  g_session.linkTarget = nullptr;
}
