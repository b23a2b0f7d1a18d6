// The platform seam on Win32: each operation is one or two system calls with fixed
// arguments. Byte and text helpers are shared with every system in platform/text.cpp.
#include <windows.h>

#include "platform/platform.h"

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
  HANDLE handle = CreateFileA(path, access, FILE_SHARE_READ, NULL, disposition, 0, NULL);
  // INVALID_HANDLE_VALUE is all bits set: plus one it becomes 0, "no file".
  return (FileValue)handle + 1;
}

FileValue FileCreateNew(const char *path, const char *) {
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW,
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
  return (int)TextLength(buffer);
}

// ---- File system

int FindPath(const char *path, int *isFolder, uint64_t *size) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return -1;
  FindClose(search);
  if (isFolder) *isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (size) *size = ((uint64_t)found.nFileSizeHigh << 32) | found.nFileSizeLow;
  return 0;
}

uint32_t GetPathAttributes(const char *path) { return GetFileAttributesA(path); }

int SetPathAttributes(const char *path, uint32_t attributes) {
  return SetFileAttributesA(path, attributes) ? 0 : -1;
}

int CreateFolder(const char *path) { return CreateDirectoryA(path, NULL) ? 0 : -1; }

int DeletePath(const char *path) { return DeleteFileA(path) ? 0 : -1; }

int ReplacePath(const char *from, const char *to) {
  // A read-only file refuses to be replaced: its attribute goes for the move and comes back
  // if the move fails, so that the file is left as it was.
  DWORD attributes = GetFileAttributesA(to);
  int readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  if (readOnly) SetFileAttributesA(to, attributes & ~FILE_ATTRIBUTE_READONLY);
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
  if (readOnly) SetFileAttributesA(to, attributes);
  return -1;
}

int GetPathKind(const char *path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return KIND_ABSENT;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return KIND_LINK;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? KIND_FOLDER : KIND_FILE;
}

int FinishOutputFile(const char *path, int applyAttributes, uint32_t attributes, int hasTime,
                     uint16_t dosDate, uint16_t dosTime) {
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
  // The attributes go on before the times are set through the handle, and also when the
  // reopen failed: a read-only file is then still marked read-only.
  if (applyAttributes) SetFileAttributesA(path, attributes);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  if (hasTime) {
    FILETIME local, universal;
    if (DosDateTimeToFileTime(dosDate, dosTime, &local)) {
      // DOS times are local; a failed conversion keeps the local value.
      if (!LocalFileTimeToFileTime(&local, &universal)) universal = local;
      SetFileTime(handle, NULL, &universal, &universal);
    }
  }
  CloseHandle(handle);
  return 0;
}

int ProbePathName(const char *path) {
  OFSTRUCT info;
  HFILE file = OpenFile(path, &info, OF_SHARE_DENY_NONE);
  if (file != HFILE_ERROR) {
    _lclose(file);
    return 1;
  }
  DWORD error = GetLastError();
  return (error == ERROR_INVALID_NAME || error == ERROR_FILENAME_EXCED_RANGE) ? 0 : 1;
}

// ---- Code pages

void OemToAnsiInPlace(char *text, uint32_t capacity) {
  (void)capacity;  // the conversion keeps the length, so the text always fits
  OemToCharA(text, text);
}

char LowerOemChar(char c) {
  char one[2] = {c, 0};
  OemToCharBuffA(one, one, 1);
  // CharLowerA takes a single character in the low word of its argument (high word 0).
  one[0] = (char)(uintptr_t)CharLowerA((LPSTR)(uintptr_t)(unsigned char)one[0]);
  CharToOemBuffA(one, one, 1);
  return one[0];
}
