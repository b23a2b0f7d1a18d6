// The platform seam on Linux. File values are descriptors plus 1; OEM text is code page 437
// and comes out as UTF-8; "read-only" is a file without write permission bits.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/dos_time.h"

void *MemAlloc(uint32_t size) { return malloc(size ? size : 1); }
void MemFree(void *block) { free(block); }

FileValue FileOpen(const char *path, const char *mode) {
  int reading = mode[0] == 'r' && mode[1] != '+';
  int flags = reading ? O_RDONLY : O_WRONLY;
  if (mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
  int fd = open(path, flags | O_CLOEXEC, 0666);
  return fd < 0 ? 0 : static_cast<FileValue>(fd) + 1;
}

FileValue FileCreateNew(const char *path, const char *modelPath) {
  // O_EXCL with O_CREAT never follows a link at the path: the call fails instead.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  // The descriptor writes whatever the bits say: a read-only file (0444) stays read-only. Never
  // set-user-id, set-group-id or sticky: those belonged to the old content.
  struct stat model;
  if (modelPath && lstat(modelPath, &model) == 0 && S_ISREG(model.st_mode))
    fchmod(fd, model.st_mode & 0777);
  return static_cast<FileValue>(fd) + 1;
}

int FileClose(FileValue file) { return close(static_cast<int>(file - 1)) == 0 ? 0 : 1; }

uint32_t FileRead(void *buffer, uint32_t size, uint32_t count, FileValue file) {
  uint8_t *p = static_cast<uint8_t *>(buffer);
  size_t wanted = static_cast<size_t>(size) * count, done = 0;
  while (done < wanted) {
    ssize_t n = read(static_cast<int>(file - 1), p + done, wanted - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return size ? static_cast<uint32_t>(done / size) : 0;
}

uint32_t FileWrite(const void *buffer, uint32_t size, uint32_t count, FileValue file) {
  const uint8_t *p = static_cast<const uint8_t *>(buffer);
  size_t wanted = static_cast<size_t>(size) * count, done = 0;
  while (done < wanted) {
    ssize_t n = write(static_cast<int>(file - 1), p + done, wanted - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return size ? static_cast<uint32_t>(done / size) : 0;
}

int FileSeek(FileValue file, int64_t offset, int method) {
  int whence = method == SEEK_FROM_END ? SEEK_END : SEEK_SET;
  return lseek(static_cast<int>(file - 1), offset, whence) < 0 ? 1 : 0;
}

int64_t FileTell(FileValue file) {
  return static_cast<int64_t>(lseek(static_cast<int>(file - 1), 0, SEEK_CUR));
}

int FormatText(char *buffer, uint32_t size, const char *format, va_list arguments) {
  int n = vsnprintf(buffer, size, format, arguments);
  if (n < 0) {
    buffer[0] = 0;
    return 0;
  }
  return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}

int FindPath(const char *path, int *isFolder, uint64_t *size) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  *isFolder = S_ISDIR(st.st_mode) ? 1 : 0;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

uint32_t GetPathAttributes(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) return ATTR_NONE;
  uint32_t attributes = S_ISDIR(st.st_mode) ? ATTR_FOLDER : ATTR_ARCHIVE;
  if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attributes |= ATTR_READONLY;
  return attributes;
}

// Only read-only has a meaning here: it removes every write bit; clearing it gives the owner
// write permission back. Hidden and system have no equivalent and are ignored.
int SetPathAttributes(const char *path, uint32_t attributes) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & ATTR_READONLY) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  return chmod(path, mode) == 0 ? 0 : -1;
}

int CreateFolder(const char *path) { return mkdir(path, 0777) == 0 ? 0 : -1; }

int DeletePath(const char *path) { return unlink(path) == 0 ? 0 : -1; }

// rename replaces the name itself: a link at to is replaced, never followed. Read-only is a
// matter of the file's own bits here, which do not stop a rename.
int ReplacePath(const char *from, const char *to) { return rename(from, to) == 0 ? 0 : -1; }

int GetPathKind(const char *path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? KIND_ABSENT : KIND_OTHER;
  if (S_ISLNK(st.st_mode)) return KIND_LINK;
  if (S_ISDIR(st.st_mode)) return KIND_FOLDER;
  return S_ISREG(st.st_mode) ? KIND_FILE : KIND_OTHER;
}

// DOS date and time in local time to seconds since the epoch; 0 when the fields are invalid.
static int DosTimeToUnix(uint16_t dosDate, uint16_t dosTime, time_t *out) {
  struct tm t;
  DosTimeToTm(dosDate, dosTime, &t);
  if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_hour > 23 || t.tm_min > 59 ||
      t.tm_sec > 59)
    return 0;
  t.tm_isdst = -1;
  time_t seconds = mktime(&t);
  if (seconds == static_cast<time_t>(-1)) return 0;
  *out = seconds;
  return 1;
}

// The times are set through the descriptor that wrote the file: its owner may, whatever
// permission bits it took already (those of the file it replaces, read-only ones too), and no
// lookup by name is paid per file. A DOS time that names no day is left out, as before.
int FinishOutputFile(FileValue file, const char *path, int applyAttributes, uint32_t attributes,
                     uint16_t dosDate, uint16_t dosTime) {
  const int fd = static_cast<int>(file - 1);
  int result = 0;
  time_t seconds;
  if (DosTimeToUnix(dosDate, dosTime, &seconds)) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (futimens(fd, times) != 0) result = -1;
  }
  close(fd);
  if (applyAttributes) SetPathAttributes(path, attributes);
  return result;
}

// Linux accepts every byte but NUL and '/' in a name; what it refuses is length. A refusal
// leaves the error the system would give for that name.
int ProbePathKind(const char *path) {
  uint32_t total = 0, component = 0;
  for (const char *p = path; *p; p++, total++) {
    if (*p == '/') {
      component = 0;
    } else if (++component > NAME_MAX) {
      errno = ENAMETOOLONG;
      return KIND_REFUSED;
    }
  }
  if (total < PATH_MAX) return GetPathKind(path);
  errno = ENAMETOOLONG;
  return KIND_REFUSED;
}

int SystemRefusesName(const char *, uint32_t) { return 0; }

int SystemReason(char *buffer, uint32_t size) {
  int error = errno;
  snprintf(buffer, size, "%s", error ? strerror(error) : "");
  return error == EACCES || error == EPERM || error == EROFS;
}

// Where a plain Path name goes: /opt when this user may write there, else ~/.local/opt.
void GetProgramFilesFolder(char *buffer, uint32_t size) {
  buffer[0] = 0;
  if (access("/opt", W_OK) == 0) {
    snprintf(buffer, size, "/opt");
    return;
  }
  const char *home = getenv("HOME");
  if (home && *home && strlen(home) + sizeof("/.local/opt") <= size)
    snprintf(buffer, size, "%s/.local/opt", home);
}

int GetTempFolder(char *buffer, uint32_t size) {
  const char *temp = getenv("TMPDIR");
  if (!temp || !*temp) temp = "/tmp";
  size_t length = strlen(temp);
  int slash = temp[length - 1] == '/';
  if (length + (slash ? 0 : 1) + 1 > size) return -1;
  snprintf(buffer, size, slash ? "%s" : "%s/", temp);
  return 0;
}

// Backslashes become slashes, a drive prefix is dropped (D:\Data is /Data) and runs of
// slashes collapse into one.
int NativeFolderPath(char *path, uint32_t) {
  const char *from = path;
  if (((from[0] >= 'a' && from[0] <= 'z') || (from[0] >= 'A' && from[0] <= 'Z')) && from[1] == ':')
    from += 2;
  char *to = path;
  for (; *from; from++) {
    char c = *from == '\\' ? '/' : *from;
    if (c == '/' && to > path && to[-1] == '/') continue;
    *to++ = c;
  }
  *to = 0;
  return 0;
}

static const char *const kOemUpperHalf[128] = {
    "\xc3\x87", "\xc3\xbc", "\xc3\xa9", "\xc3\xa2", "\xc3\xa4", "\xc3\xa0", "\xc3\xa5", "\xc3\xa7",
    "\xc3\xaa", "\xc3\xab", "\xc3\xa8", "\xc3\xaf", "\xc3\xae", "\xc3\xac", "\xc3\x84", "\xc3\x85",
    "\xc3\x89", "\xc3\xa6", "\xc3\x86", "\xc3\xb4", "\xc3\xb6", "\xc3\xb2", "\xc3\xbb", "\xc3\xb9",
    "\xc3\xbf", "\xc3\x96", "\xc3\x9c", "\xc2\xa2", "\xc2\xa3", "\xc2\xa5", "\xe2\x82\xa7", "\xc6\x92",
    "\xc3\xa1", "\xc3\xad", "\xc3\xb3", "\xc3\xba", "\xc3\xb1", "\xc3\x91", "\xc2\xaa", "\xc2\xba",
    "\xc2\xbf", "\xe2\x8c\x90", "\xc2\xac", "\xc2\xbd", "\xc2\xbc", "\xc2\xa1", "\xc2\xab", "\xc2\xbb",
    "\xe2\x96\x91", "\xe2\x96\x92", "\xe2\x96\x93", "\xe2\x94\x82", "\xe2\x94\xa4", "\xe2\x95\xa1", "\xe2\x95\xa2", "\xe2\x95\x96",
    "\xe2\x95\x95", "\xe2\x95\xa3", "\xe2\x95\x91", "\xe2\x95\x97", "\xe2\x95\x9d", "\xe2\x95\x9c", "\xe2\x95\x9b", "\xe2\x94\x90",
    "\xe2\x94\x94", "\xe2\x94\xb4", "\xe2\x94\xac", "\xe2\x94\x9c", "\xe2\x94\x80", "\xe2\x94\xbc", "\xe2\x95\x9e", "\xe2\x95\x9f",
    "\xe2\x95\x9a", "\xe2\x95\x94", "\xe2\x95\xa9", "\xe2\x95\xa6", "\xe2\x95\xa0", "\xe2\x95\x90", "\xe2\x95\xac", "\xe2\x95\xa7",
    "\xe2\x95\xa8", "\xe2\x95\xa4", "\xe2\x95\xa5", "\xe2\x95\x99", "\xe2\x95\x98", "\xe2\x95\x92", "\xe2\x95\x93", "\xe2\x95\xab",
    "\xe2\x95\xaa", "\xe2\x94\x98", "\xe2\x94\x8c", "\xe2\x96\x88", "\xe2\x96\x84", "\xe2\x96\x8c", "\xe2\x96\x90", "\xe2\x96\x80",
    "\xce\xb1", "\xc3\x9f", "\xce\x93", "\xcf\x80", "\xce\xa3", "\xcf\x83", "\xc2\xb5", "\xcf\x84",
    "\xce\xa6", "\xce\x98", "\xce\xa9", "\xce\xb4", "\xe2\x88\x9e", "\xcf\x86", "\xce\xb5", "\xe2\x88\xa9",
    "\xe2\x89\xa1", "\xc2\xb1", "\xe2\x89\xa5", "\xe2\x89\xa4", "\xe2\x8c\xa0", "\xe2\x8c\xa1", "\xc3\xb7", "\xe2\x89\x88",
    "\xc2\xb0", "\xe2\x88\x99", "\xc2\xb7", "\xe2\x88\x9a", "\xe2\x81\xbf", "\xc2\xb2", "\xe2\x96\xa0", "\xc2\xa0",
};

void ConvertOemToUtf8(const char *source, char *destination) {
  char *d = destination;
  for (const char *p = source; *p; p++) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (c < 0x80) {
      *d++ = static_cast<char>(c);
      continue;
    }
    for (const char *u = kOemUpperHalf[c - 0x80]; *u; u++) *d++ = *u;
  }
  *d = 0;
}

// UTF-8 to code page 437: characters without an OEM form become '?'.
void ConvertAnsiToOem(const char *source, char *destination) {
  char *d = destination;
  const char *p = source;
  while (*p) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (c < 0x80) {
      *d++ = *p++;
      continue;
    }
    uint32_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    char out = '?';
    for (int i = 0; i < 128; i++) {
      const char *u = kOemUpperHalf[i];
      uint32_t k = 0;
      while (k < n && u[k] && u[k] == p[k]) k++;
      if (k == n && u[k] == 0) {
        out = static_cast<char>(0x80 + i);
        break;
      }
    }
    *d++ = out;
    for (uint32_t k = 0; k < n && *p; k++) p++;
  }
  *d = 0;
}

// What the console reads is UTF-8 already.
void ConvertAnsiToUtf8(const char *source, char *destination) { TextCopy(destination, source); }

void OemToUtf8InPlace(char *text, uint32_t capacity) {
  char converted[4 * 260 + 1];
  uint32_t length = 0;
  for (const char *p = text; *p && length < sizeof(converted) - 1; p++) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (c < 0x80) {
      converted[length++] = static_cast<char>(c);
      continue;
    }
    const char *utf8 = kOemUpperHalf[c - 0x80];
    uint32_t n = 0;
    while (utf8[n]) n++;
    if (length + n > sizeof(converted) - 1) break;
    for (uint32_t i = 0; i < n; i++) converted[length++] = utf8[i];
  }
  // Cut at the capacity without splitting a UTF-8 sequence.
  if (length > capacity - 1) length = Utf8CutLength(converted, capacity - 1);
  for (uint32_t i = 0; i < length; i++) text[i] = converted[i];
  text[length] = 0;
}
