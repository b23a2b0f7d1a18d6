// Turns the entry name into the output path under the current folder, creating the folders
// on the way. The path is built twice: the probe path receives every component, the output
// path only those the file system accepts as names.
#include "output/path_map.h"
#include "core/front.h"
#include "core/session.h"

namespace {

void ReleasePathBuffers() {
  SessionState &s = g_session;
  MemFree(s.probePath);
  MemFree(s.outputPath);
  s.probePath = s.probeEnd = s.outputPath = s.outputEnd = nullptr;
}

int IsSeparator(char c) { return c == '/' || c == '\\'; }
int IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A name from the archive must stay under the destination: no root, no drive, no "..".
// Both slashes count as separators, since Windows splits paths at either. Control characters
// are refused too: Windows cannot hold them in a name, and on a terminal they could rewrite
// what the user is shown.
int IsUnsafeArchiveName(const char *name) {
  if (IsSeparator(name[0])) return 1;
  for (const char *p = name; *p; p++) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (c < 0x20 || c == 0x7F) return 1;
  }
  if (IsAsciiLetter(name[0]) && name[1] == ':') return 1;
  const char *component = name;
  for (const char *p = name;; p++) {
    if (*p == 0 || IsSeparator(*p)) {
      if (p - component == 2 && component[0] == '.' && component[1] == '.') return 1;
      if (*p == 0) return 0;
      component = p + 1;
    }
  }
}

int BeginPath(const char *root) {
  SessionState &s = g_session;
  uint32_t size = static_cast<uint32_t>(s.entryNameLength) + 1;
  ReleasePathBuffers();  // buffers a failed mapping left behind
  s.probePath = static_cast<char *>(MemAlloc(size));
  s.outputPath = s.probePath ? static_cast<char *>(MemAlloc(size)) : nullptr;
  if (!s.outputPath) {
    ReleasePathBuffers();
    return ST_PATHMEM;
  }
  s.probePath[0] = 0;
  if (s.nameIsAbsolute) TextCopy(s.probePath, root);
  s.probeEnd = s.probePath + TextLength(s.probePath);
  TextCopy(s.outputPath, s.probePath);
  s.outputEnd = s.outputPath + TextLength(s.outputPath);
  return ST_OK;
}

int AddFolder(const char *component) {
  SessionState &s = g_session;
  s.probeEnd = TextCopy(s.probeEnd, component);
  if (ProbePathName(s.probePath)) s.outputEnd = TextCopy(s.outputEnd, component);
  uint32_t length = static_cast<uint32_t>(s.outputEnd - s.outputPath);
  if (length < s.knownFolderLength && s.knownFolder[length] == '/' &&
      CompareSignature(s.knownFolder, s.outputPath, length) == 0) {
    s.probeEnd = TextCopy(s.probeEnd, "/");
    s.outputEnd = TextCopy(s.outputEnd, "/");
    return ST_OK;
  }
  int kind = GetPathKind(s.outputPath);
  // Below the destination no link is followed: one could lead anywhere. A name the user
  // typed with its own root is the user's choice, links and all.
  if (kind == KIND_LINK && s.nameIsAbsolute)
    kind = (GetPathAttributes(s.outputPath) & ATTR_FOLDER) ? KIND_FOLDER : KIND_OTHER;
  if (kind == KIND_LINK) {
    LogError(LoadText(TXT_UNSAFE_NAME), s.entryName);
    ReleasePathBuffers();
    return 3;
  }
  if (kind == KIND_ABSENT) {
    if (CreateFolder(s.outputPath) != 0) {
      LogError(LoadText(TXT_CANNOT_CREATE_FOLDER), s.outputPath);
      ReleasePathBuffers();
      return 3;
    }
    s.folderCreated = 1;
  } else if (kind != KIND_FOLDER) {
    LogError(LoadText(TXT_CANNOT_CREATE_FOLDER), s.outputPath);
    ReleasePathBuffers();
    return 3;
  }
  s.probeEnd = TextCopy(s.probeEnd, "/");
  s.outputEnd = TextCopy(s.outputEnd, "/");
  return ST_OK;
}

int AddFile(const char *component) {
  SessionState &s = g_session;
  int result = ST_OK;
  // The buffers hold entryNameLength + 1 bytes and the path only parts of the name, so
  // both bounds below hold together; the 259 limit is the system's path limit.
  uint32_t limit = static_cast<uint32_t>(s.entryNameLength);
  if (limit > ENTRY_NAME_SIZE - 1) limit = ENTRY_NAME_SIZE - 1;
  const char *c = component;
  char *end = s.probeEnd;
  for (; *c; c++) {
    if (static_cast<uint32_t>(end - s.probePath) >= limit) {
      result = 1;
      break;
    }
    *end++ = *c;
  }
  *end = 0;
  if (ProbePathName(s.probePath)) {
    uint32_t room = limit - static_cast<uint32_t>(s.outputEnd - s.outputPath);
    uint32_t length = static_cast<uint32_t>(c - component);
    if (length > room) length = room;
    MemCopy(s.outputEnd, component, length);
    s.outputEnd += length;
    *s.outputEnd = 0;
  }
  s.probeEnd = end;
  return result;
}

int FinishPath(char *buffer) {
  SessionState &s = g_session;
  TextCopy(buffer, s.outputPath);
  uint32_t folderLength = 0;
  for (uint32_t i = 0; s.outputPath[i]; i++)
    if (s.outputPath[i] == '/') folderLength = i + 1;
  MemCopy(s.knownFolder, s.outputPath, folderLength);
  s.knownFolder[folderLength] = 0;
  s.knownFolderLength = folderLength;
  ReleasePathBuffers();
  return ST_OK;
}

}  // namespace

int BuildOutputPath(const char *text, int mode) {
  switch (mode) {
    case PATH_BEGIN:
      return BeginPath(text);
    case PATH_FOLDER:
      return AddFolder(text);
    case PATH_FILE:
      return AddFile(text);
    case PATH_FINISH:
      return FinishPath(const_cast<char *>(text));
    case PATH_END:
      ReleasePathBuffers();
      return ST_OK;
    default:
      return ST_BADMODE;
  }
}

int MapEntryPath(int nameEdited) {
  SessionState &s = g_session;
  s.folderCreated = 0;
  s.nameIsAbsolute = 0;
  s.entryName[ENTRY_NAME_SIZE - 1] = 0;
  s.entryNameLength = static_cast<int>(TextLength(s.entryName));

  if (!nameEdited && s.entryName[0] == 0) {
    LogError(LoadText(TXT_HEADER_BROKEN), s.entryName);
    return 3;
  }
  if (!nameEdited && (s.nameUnsafe || IsUnsafeArchiveName(s.entryName))) {
    LogError(LoadText(TXT_UNSAFE_NAME), s.entryName);
    return 3;
  }
  // A name longer than a path may be is never cut into another name (which could even end in
  // another extension): the file cannot be made under its own name.
  if (!nameEdited && s.nameTooLong) {
    LogError(LoadText(TXT_CANNOT_CREATE), s.entryName);
    return 3;
  }
  // A volume label would name the destination's whole drive: that is no business of an
  // archive, so the entry is passed over.
  if (s.currentEntry->flags & EI_VOLUMELABEL) {
    LogLine(LoadText(TXT_SKIPPING), s.entryName);
    return 2;
  }

  char root[4] = {0, 0, 0, 0};
  const char *rest = s.entryName;
  if (nameEdited) {
    for (char *p = s.entryName; *p; p++)
      if (*p == '\\') *p = '/';
    if (s.entryName[0] == '/') {
      s.nameIsAbsolute = 1;
      root[0] = '/';
      rest = s.entryName + 1;
    } else if (IsAsciiLetter(s.entryName[0]) && s.entryName[1] == ':') {
      s.nameIsAbsolute = 1;
      root[0] = s.entryName[0];
      root[1] = ':';
      rest = s.entryName + 2;
      if (s.entryName[2] == '/') {
        root[2] = '/';
        rest++;
      }
    }
  }

  int r = BuildOutputPath(root, PATH_BEGIN);
  if (r != ST_OK) return r;

  // Components are collected in a buffer of the name's size: none can be longer.
  char component[ENTRY_NAME_SIZE];
  uint32_t length = 0;
  for (const char *p = rest; *p; p++) {
    if (*p == '/') {
      component[length] = 0;
      r = BuildOutputPath(component, PATH_FOLDER);
      if (r > 1) return r;
      length = 0;
    } else {
      component[length++] = *p;
    }
  }
  component[length] = 0;

  if (s.entryNameLength > 0 && s.entryName[s.entryNameLength - 1] == '/') {
    BuildOutputPath(s.entryName, PATH_FINISH);
    return s.folderCreated ? ST_FOLDERMADE : 2;
  }
  if (length == 0) return 3;
  BuildOutputPath(component, PATH_FILE);
  BuildOutputPath(s.entryName, PATH_FINISH);
  return ST_OK;
}
