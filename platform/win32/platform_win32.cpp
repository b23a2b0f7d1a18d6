// The platform seam on Win32: each operation is one or two system calls with fixed
// arguments. Byte and text helpers are shared with every system in platform/text.cpp.
// The text rules (code pages, names Windows refuses) are in codepage_win32.cpp.
// Paths arrive in UTF-8 and go to the W API: a path the system cannot take whole (too long,
// no valid UTF-8) fails as the call would, rather than reaching some other file.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace {
HANDLE HandleOf(FileValue file) { return (HANDLE)(file - 1); }
}  // namespace

// ---- Memory

void *MemAlloc(uint32_t size) { return GlobalAlloc(GMEM_FIXED, size); }

void MemFree(void *block) {
  if (block) GlobalFree(block);
}

// ---- Files

FileValue FileOpen(const char *path, const char *mode) {
  DWORD access = (mode[0] == 'r' && mode[1] != '+') ? GENERIC_READ : GENERIC_WRITE;
  DWORD disposition = mode[0] == 'w' ? CREATE_ALWAYS : OPEN_EXISTING;
  WCHAR wide[MAX_PATH];
  if (!WidenPath(path, wide)) return 0;
  // A file read may be deleted meanwhile (it goes once closed): vsfx-make.exe, which checks
  // its result through this call, removes the result when interrupted during the check.
  DWORD share = access == GENERIC_READ ? FILE_SHARE_READ | FILE_SHARE_DELETE : FILE_SHARE_READ;
  HANDLE handle = CreateFileW(wide, access, share, NULL, disposition, 0, NULL);
  // INVALID_HANDLE_VALUE is all bits set: plus one it becomes 0, "no file".
  return (FileValue)handle + 1;
}

FileValue FileCreateNew(const char *path, const char *) {
  WCHAR wide[MAX_PATH];
  if (!WidenPath(path, wide)) return 0;
  HANDLE handle = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, NULL);
  return (FileValue)handle + 1;
}

int FileClose(FileValue file) { return CloseHandle(HandleOf(file)) ? 0 : 1; }

uint32_t FileRead(void *buffer, uint32_t size, uint32_t count, FileValue file) {
  DWORD done = 0;
  if (!ReadFile(HandleOf(file), buffer, size * count, &done, NULL)) return 0;
  return done / size;
}

uint32_t FileWrite(const void *buffer, uint32_t size, uint32_t count, FileValue file) {
  DWORD done = 0;
  if (!WriteFile(HandleOf(file), buffer, size * count, &done, NULL)) return 0;
  return done / size;
}

int FileSeek(FileValue file, int64_t offset, int method) {
  // SEEK_FROM_BEGIN and SEEK_FROM_END are FILE_BEGIN and FILE_END.
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  return SetFilePointerEx(HandleOf(file), distance, NULL, (DWORD)method) ? 0 : 1;
}

int64_t FileTell(FileValue file) {
  LARGE_INTEGER zero, position;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(HandleOf(file), zero, &position, FILE_CURRENT)) return -1;
  return position.QuadPart;
}

// ---- Formatting

int FormatText(char *buffer, uint32_t size, const char *format, va_list arguments) {
  // wvsprintfA writes at most 1024 characters and its NUL, whatever the buffer.
  char line[1025];
  wvsprintfA(line, format, arguments);
  line[1024] = 0;
  if (size == 0) return 0;
  char *end = TextCopyBounded(buffer, line, size);
  if (end == buffer + size && end[-1] != 0) end[-1] = 0;  // cut: keep the NUL inside
  uint32_t length = TextLength(buffer);
  // A line cut (here or by wvsprintfA) ends before the character it cut into, not in it.
  if (length + 1 == size || length == 1024) {
    uint32_t start = length;
    while (start > 0 && ((unsigned char)buffer[start - 1] & 0xC0) == 0x80) start--;
    if (start > 0) {
      unsigned char lead = (unsigned char)buffer[start - 1];
      uint32_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (length - (start - 1) < need) length = start - 1;
    }
    buffer[length] = 0;
  }
  return (int)length;
}

// ---- File system

int FindPath(const char *path, int *isFolder, uint64_t *size) {
  WCHAR wide[MAX_PATH];
  if (!WidenPath(path, wide)) return -1;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide, &found);
  if (search == INVALID_HANDLE_VALUE) return -1;
  FindClose(search);
  if (isFolder) *isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (size) *size = ((uint64_t)found.nFileSizeHigh << 32) | found.nFileSizeLow;
  return 0;
}

uint32_t GetPathAttributes(const char *path) {
  WCHAR wide[MAX_PATH];
  return WidenPath(path, wide) ? GetFileAttributesW(wide) : (uint32_t)ATTR_NONE;
}

int SetPathAttributes(const char *path, uint32_t attributes) {
  WCHAR wide[MAX_PATH];
  return WidenPath(path, wide) && SetFileAttributesW(wide, attributes) ? 0 : -1;
}

int CreateFolder(const char *path) {
  WCHAR wide[MAX_PATH];
  return WidenPath(path, wide) && CreateDirectoryW(wide, NULL) ? 0 : -1;
}

int DeletePath(const char *path) {
  WCHAR wide[MAX_PATH];
  return WidenPath(path, wide) && DeleteFileW(wide) ? 0 : -1;
}

int ReplacePath(const char *from, const char *to) {
  WCHAR wideFrom[MAX_PATH], wideTo[MAX_PATH];
  if (!WidenPath(from, wideFrom) || !WidenPath(to, wideTo)) return -1;
  // A read-only file refuses to be replaced: its attribute goes for the move and comes back
  // if the move fails, so that the file is left as it was.
  DWORD attributes = GetFileAttributesW(wideTo);
  int readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  if (readOnly) SetFileAttributesW(wideTo, attributes & ~FILE_ATTRIBUTE_READONLY);
  if (MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING)) return 0;
  if (readOnly) SetFileAttributesW(wideTo, attributes);
  return -1;
}

// A name the system refuses names nothing that is there.
int GetPathKind(const char *path) {
  int kind = ProbePathKind(path);
  return kind == KIND_REFUSED ? KIND_ABSENT : kind;
}

// The times go on through the handle that wrote the file, which no later write moves: opening
// the file again by name would cost a second open and close for every file. The attributes
// follow by name once it is closed, and also when the times failed: a read-only file is still
// marked read-only.
int FinishOutputFile(FileValue file, const char *path, int applyAttributes, uint32_t attributes,
                     uint32_t, int durable, uint16_t dosDate, uint16_t dosTime) {
  int result = 0;
  FILETIME local, universal;
  // A DOS time that names no day is left out.
  if (DosDateTimeToFileTime(dosDate, dosTime, &local)) {
    // DOS times are local; a failed conversion keeps the local value.
    if (!LocalFileTimeToFileTime(&local, &universal)) universal = local;
    if (!SetFileTime(HandleOf(file), NULL, &universal, &universal)) result = -1;
  }
  // A file that is to replace another reaches the disk first: after a crash the old file
  // stays, never an empty new one in its place. A new file does without.
  if (durable) FlushFileBuffers(HandleOf(file));
  CloseHandle(HandleOf(file));
  if (applyAttributes) SetPathAttributes(path, attributes);
  return result;
}

int ProbePathKind(const char *path) {
  // A path that cannot become a system path whole is a name the system refuses.
  WCHAR wide[MAX_PATH];
  if (!WidenPath(path, wide)) return KIND_REFUSED;
  // The system refuses a component of more than 255 characters only once the folders before
  // it exist: refused here, before any of them is made.
  int run = 0;
  for (const WCHAR *w = wide; *w; w++) {
    run = (*w == '/' || *w == '\\') ? 0 : run + 1;
    if (run > 255) return KIND_REFUSED;
  }
  DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_INVALID_NAME || error == ERROR_FILENAME_EXCED_RANGE) return KIND_REFUSED;
    return KIND_ABSENT;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return KIND_LINK;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? KIND_FOLDER : KIND_FILE;
}

int SystemReason(char *buffer, uint32_t size) {
  DWORD error = GetLastError();
  // One line in the user's language: the message's own line breaks become spaces, which go
  // with its closing dot.
  WCHAR text[256];
  DWORD length = error ? FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                            FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                        NULL, error, 0, text, 256, NULL)
                       : 0;
  while (length > 0 && (text[length - 1] == L' ' || text[length - 1] == L'.')) length--;
  NarrowText(text, (int)length, buffer, size);
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}
