// Turns the entry name into the output path under the current folder, creating the folders
// on the way. The path is built twice: the probe path receives every component, the output
// path only those the file system accepts as names.
#include "output/path_map.h"
#include "engine/session.h"
#include "ui/front.h"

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
// Both slashes count as separators, since Windows splits paths at either.
int IsUnsafeArchiveName(const char *name) {
  if (IsSeparator(name[0])) return 1;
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
  if (s.currentEntry->flags & EI_VOLUMELABEL) {
    char letter;
    if (s.nameIsAbsolute && root[1] == ':') {
      letter = LowerOemChar(root[0]);
    } else {
      char first = 0;
      if (!CurrentFolderFirstChar(&first)) return 1;
      letter = LowerOemChar(first);
    }
    s.labelDrive = static_cast<uint8_t>(letter) - 0x60;
    if (static_cast<uint8_t>(letter) < 'a') {
      ReleasePathBuffers();
      return ST_NOLABELDRIVE;
    }
  } else if (s.nameIsAbsolute) {
    TextCopy(s.probePath, root);
  }
  s.probeEnd = s.probePath + TextLength(s.probePath);
  TextCopy(s.outputPath, s.probePath);
  s.outputEnd = s.outputPath + TextLength(s.outputPath);
  return ST_OK;
}

int AddFolder(const char *component) {
  SessionState &s = g_session;
  s.probeEnd = TextCopy(s.probeEnd, component);
  if (ProbePathName(s.probePath)) s.outputEnd = TextCopy(s.outputEnd, component);
  uint32_t attributes = GetPathAttributes(s.outputPath);
  if (attributes == ATTR_NONE) {
    if (CreateFolder(s.outputPath) != 0) {
      LogError(LoadText(TXT_CANNOT_CREATE_FOLDER), s.outputPath);
      ReleasePathBuffers();
      return 3;
    }
    s.folderCreated = 1;
  } else if (!(attributes & ATTR_FOLDER)) {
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
  if ((s.currentEntry->flags & EI_VOLUMELABEL) || ProbePathName(s.probePath)) {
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

  if (!nameEdited && IsUnsafeArchiveName(s.entryName)) {
    LogError(LoadText(TXT_UNSAFE_NAME), s.entryName);
    return 3;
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
  if (s.currentEntry->flags & EI_VOLUMELABEL) {
    char letter = static_cast<char>('a' + s.labelDrive - 1);
    return SetVolumeLabel(letter, s.entryName) == 0 ? 2 : 3;
  }
  return ST_OK;
}
