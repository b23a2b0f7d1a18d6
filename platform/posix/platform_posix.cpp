// The platform seam on Linux. File values are descriptors plus 1; "read-only" is a file without
// write permission bits. The text rules (UTF-8, code page 437) are in text_rules_posix.cpp.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// The times and the permission bits are set through the descriptor that wrote the file: its
// owner may, whatever bits it took already (those of the file it replaces, read-only ones too),
// no lookup by name is paid per file, and nothing put at the path meanwhile is changed. A DOS
// time that names no day is left out, as before. The bits the archive gives are given exactly;
// without them read-only removes every write bit and its absence gives the owner write back.
int FinishOutputFile(FileValue file, const char *, int applyAttributes, uint32_t attributes,
                     uint32_t unixMode, int durable, uint16_t dosDate, uint16_t dosTime) {
  const int fd = static_cast<int>(file - 1);
  int result = 0;
  time_t seconds;
  if (DosTimeToUnix(dosDate, dosTime, &seconds)) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (futimens(fd, times) != 0) result = -1;
  }
  struct stat st;
  if ((unixMode || applyAttributes) && fstat(fd, &st) == 0) {
    mode_t mode = st.st_mode & 07777;
    if (unixMode)
      mode = static_cast<mode_t>(unixMode & 0777);
    else
      mode = (attributes & ATTR_READONLY) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    fchmod(fd, mode);
  }
  // Only a replacement pays for the flush: a new file lost to a crash replaced nothing.
  if (durable) fsync(fd);
  close(fd);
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

// Why a folder cannot hold TempMode's folder, or null when it can: the setup program is run
// from there, so it must be a folder this user may write in, on a file system that runs
// programs (a /tmp mounted noexec is common on hardened systems).
static const char *TempFolderUnusable(const char *folder) {
  // The script's paths hold at most 259 characters, as Windows counts them (LAUNCH_CHARS_MAX):
  // the folder's name and the separator before it need 16 of them.
  uint32_t characters = 0;
  for (const char *p = folder; *p; p++) characters += (*p & 0xC0) != 0x80;
  if (characters + 16 > 259) return strerror(ENAMETOOLONG);
  struct stat st;
  struct statvfs system;
  if (stat(folder, &st) != 0) return strerror(errno);
  if (!S_ISDIR(st.st_mode)) return strerror(ENOTDIR);
  if (access(folder, W_OK | X_OK) != 0) return strerror(errno);
  if (statvfs(folder, &system) != 0) return strerror(errno);
  if (system.f_flag & ST_NOEXEC) return "mounted noexec";
  return nullptr;
}

// The first of $TMPDIR, /tmp, /var/tmp and the program's own folder that can hold the temp
// folder. Each one passed over is named on stderr with the reason, so that a user whose
// TMPDIR is refused learns why the files went elsewhere.
int GetTempFolder(char *buffer, uint32_t size) {
  char programFolder[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", programFolder, sizeof(programFolder) - 1);
  programFolder[length > 0 ? length : 0] = 0;
  char *lastSlash = strrchr(programFolder, '/');
  if (lastSlash) lastSlash[lastSlash == programFolder ? 1 : 0] = 0;
  const char *temp = getenv("TMPDIR");
  const char *const candidates[] = {temp && *temp ? temp : nullptr, "/tmp", "/var/tmp",
                                    lastSlash ? programFolder : nullptr};
  const char *const kinds[] = {"TMPDIR", "", "", "the program's folder"};
  for (int i = 0; i < 4; i++) {
    const char *folder = candidates[i];
    if (!folder) continue;
    const char *reason = TempFolderUnusable(folder);
    if (reason) {
      fprintf(stderr, "Temp folder %s%s%s%s not used: %s\n", folder, kinds[i][0] ? " (" : "", kinds[i],
              kinds[i][0] ? ")" : "", reason);
      continue;
    }
    size_t folderLength = strlen(folder);
    int slash = folder[folderLength - 1] == '/';
    if (folderLength + (slash ? 0 : 1) + 1 > size) continue;  // not within 259 characters either
    snprintf(buffer, size, slash ? "%s" : "%s/", folder);
    return 0;
  }
  return -1;
}

// mkdtemp: six random characters after the stem, made 0700 at once, and never a name that is
// there already (a link included), so that a name another user planted blocks nothing.
int CreatePrivateFolder(const char *stem, char *out, uint32_t size) {
  if (snprintf(out, size, "%sXXXXXX", stem) >= static_cast<int>(size)) {
    out[0] = 0;
    return -1;
  }
  if (mkdtemp(out)) return 0;
  return -1;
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
