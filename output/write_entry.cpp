// The output side of one entry: a new file (or a link's target gathered in memory), filled
// through the 32 KB window by FlushWindow, which keeps the CRC-32 of everything produced. Where
// a file stands at the target, the new one is written beside it and takes its place only once
// it is whole and its CRC matched: a file the user agreed to replace is never lost to a failed
// entry. A file that cannot be trusted whole is deleted, under whatever name it was made.
#include "output/write_entry.h"
#include "core/crc32.h"
#include "core/entry_name.h"
#include "core/front.h"

enum { LINK_TARGET_SIZE = 1024 };

static int ReportWriteError(EntryOutput *out) {
  LogCannot(TXT_WRITE_ERROR, "");
  out->writeState = WRITE_FAILED;
  return ST_CANNOT_WRITE;
}

void StartEntryOutput(EntryOutput *out, uint64_t size) {
  out->crc = 0;
  out->writeState = WRITE_OK;
  out->produced = 0;
  out->limit = size;
}

int FlushWindow(EntryOutput *out, const uint8_t *data, uint32_t count) {
  EntryOutput &s = *out;
  s.crc = Crc32Update(s.crc, data, count);
  s.produced += count;
  if (s.bytesDone) *s.bytesDone += count;
  if (count == 0) return ST_OK;
  if (s.writeState != WRITE_OK) return ST_CANNOT_WRITE;
  if (CheckingOnly(s.options)) return ST_OK;  // a check only needs the CRC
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
  if (FileWrite(data, 1, count, s.file) < count) return ReportWriteError(out);
  return ST_OK;
}

// A read-only file refuses deletion on Windows: clear its attributes first, so that a file
// given up is really gone.
static void DeleteOutputFile(const EntryOutput *out) {
  const char *const path = out->asidePath;
  if (CheckingOnly(out->options)) return;  // nothing was created
  SetPathAttributes(path, 0);
  DeletePath(path);
}

enum { ASIDE_NAME_TRIES = 100 };

// Creates the file the entry is written to, always exclusively, so that nothing already there
// is ever opened. Where nothing stands at the target, that is the target itself: a failed entry
// deletes it again, and no second name and rename are paid for every file of an archive.
// Otherwise it is "~vsfx<n>.tmp" in the target's folder, which the whole file replaces the
// target with; where no such name fits the path limit, the file cannot be replaced.
static int OpenOutputFile(EntryOutput *out) {
  EntryOutput &s = *out;
  const char *const target = s.entry->path;
  s.file = 0;
  s.writingInPlace = s.targetKind == KIND_ABSENT;
  if (s.writingInPlace) {
    TextCopy(s.asidePath, target);
    s.file = FileCreateNew(s.asidePath, nullptr);
  } else {
    uint32_t folderLength = 0;
    for (uint32_t i = 0; target[i]; i++)
      if (target[i] == '/' || (i == 1 && target[1] == ':'))
        folderLength = i + 1;
    for (int n = 0; n < ASIDE_NAME_TRIES && !s.file; n++) {
      char name[16];
      uint32_t nameLength = static_cast<uint32_t>(FormatInto(name, sizeof(name), "~vsfx%d.tmp", n));
      if (NameCharacterCount(target, folderLength) + nameLength > NAME_CHARS_MAX) break;
      MemCopy(s.asidePath, target, folderLength);
      TextCopy(s.asidePath + folderLength, name);
      s.file = FileCreateNew(s.asidePath, target);
    }
  }
  if (!s.file) {
    LogCannotMake(TXT_CANNOT_CREATE, target);
    return 1;
  }
  return 0;
}

// The permission bits the archive gives hold for a new file and a replaced one alike;
// without them a replaced file has kept those of the file it replaces (FileCreateNew). A file
// that is to be renamed over another is flushed to the disk first; a new one is not.
static void CloseOutputFile(EntryOutput *out) {
  const CurrentEntry &s = *out->entry;
  uint32_t a = s.info->attributes;
  int applyAttributes = (a & 0x5F) != 0;
  uint32_t unixMode = UnixModeHook(out->options) ? s.info->unixMode & 0777 : 0;
  if (FinishOutputFile(out->file, out->asidePath, applyAttributes, a & 0x7F, unixMode, !out->writingInPlace,
                       s.local.date, s.local.time) != 0)
    LogCannot(TXT_CANNOT_OPEN, s.path);
  out->file = 0;
}

// The whole, checked file takes the target's place.
static int PutOutputInPlace(EntryOutput *out) {
  const char *const target = out->entry->path;
  if (CheckingOnly(out->options) || out->writingInPlace || ReplacePath(out->asidePath, target) == 0)
    return ST_OK;
  LogCannot(TXT_CANNOT_CREATE, target);
  DeleteOutputFile(out);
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
static int PutLinkInPlace(EntryOutput *out) {
  const char *const target = out->entry->path;
  if (!LinkStaysInside(out->linkTarget, out->linkLength, target)) {
    LogTextError(TXT_UNSAFE_NAME, target);
    return ST_ERROR;
  }
  if (MakeLinkHook(out->options)(out->linkTarget, target) == 0) return ST_OK;
  LogCannot(TXT_CANNOT_CREATE, target);
  return ST_ERROR;
}

int OpenEntryOutput(EntryOutput *out) {
  EntryOutput &s = *out;
  // A link entry on a system that makes links: its data, the target, is gathered, not written.
  s.linkTarget = nullptr;
  s.linkLength = 0;
  if (!CheckingOnly(s.options) && MakeLinkHook(s.options) && (s.entry->info->flags & EI_SYMLINK)) {
    s.linkTarget = static_cast<char *>(MemAlloc(LINK_TARGET_SIZE));
    if (!s.linkTarget) {
      LogFault(TXT_NO_MEMORY);
      return ST_ERROR;
    }
    s.linkTarget[0] = 0;
  } else if (!CheckingOnly(s.options) && OpenOutputFile(out) != 0) {
    return ST_CANNOT_WRITE;
  }
  return ST_OK;
}

void CloseEntryOutput(EntryOutput *out) {
  if (!CheckingOnly(out->options) && !out->linkTarget) CloseOutputFile(out);
}

int KeepEntryOutput(EntryOutput *out) {
  return out->linkTarget ? PutLinkInPlace(out) : PutOutputInPlace(out);
}

void DropEntryOutput(EntryOutput *out) {
  if (!out->linkTarget) DeleteOutputFile(out);
}

void ReleaseEntryOutput(EntryOutput *out) {
  MemFree(out->linkTarget);
  out->linkTarget = nullptr;
}
