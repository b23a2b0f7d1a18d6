// vsfx-make's calls on Linux: descriptors, stat, signals. Names are bytes, taken as UTF-8.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "maker_platform.h"
#include "temporary_slots.h"

std::string LastErrorText() { return std::strerror(errno); }

std::string JoinPath(const std::string &folder, const std::string &name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

int main(int argc, char **argv) {
  // Past a file-size limit (ulimit -f) a write fails like on a full disk, and the maker removes
  // its temporary file, rather than being killed with the file left beside OUT.
  signal(SIGXFSZ, SIG_IGN);
  return MakerMain(std::vector<std::string>(argv + 1, argv + argc));
}

std::string ProgramFolder() {
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return "";
  self[length] = 0;
  return std::filesystem::path(self).parent_path().string();
}

bool ErrorsGoToTerminal() { return isatty(STDERR_FILENO) == 1; }

double MonotonicSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool DrawRandomBytes(void *bytes, size_t count) { return getrandom(bytes, count, 0) == ssize_t(count); }

LocalTime LocalTimeOf(int64_t seconds) {
  time_t when = time_t(seconds);
  struct tm t;
  localtime_r(&when, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// ---- What is at a path

const bool kLinksKept = true;

bool LookAtPath(const std::string &path, bool follow, PathInfo &info, bool &loop) {
  info = PathInfo();
  loop = false;
  struct stat st;
  if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
    loop = errno == ELOOP;
    return errno == ENOENT || errno == ENOTDIR || loop;
  }
  info.kind = S_ISREG(st.st_mode)   ? PathKind::kFile
              : S_ISDIR(st.st_mode) ? PathKind::kFolder
              : S_ISLNK(st.st_mode) ? PathKind::kLink
                                    : PathKind::kOther;
  info.size = uint64_t(st.st_size);
  info.modified = int64_t(st.st_mtime);
  // The permission bits only: set-user-id, set-group-id and sticky have no place in a copy
  // that anybody may extract.
  info.permissions = st.st_mode & 0777;
  info.readOnly = !(st.st_mode & S_IWUSR);
  info.identity = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return true;
}

bool ReadLinkTarget(const std::string &path, std::string &target, std::string &error) {
  // Not by st_size, which some file systems leave 0 for a link: a target fills at most
  // PATH_MAX bytes, and one that fills the whole buffer may have been cut.
  target.assign(PATH_MAX + 1, '\0');
  ssize_t length = readlink(path.c_str(), &target[0], target.size());
  if (length < 0) {
    error = LastErrorText();
    return false;
  }
  if (size_t(length) == target.size()) {
    error = "its target is longer than " + std::to_string(PATH_MAX) + " bytes";
    return false;
  }
  target.resize(size_t(length));
  return true;
}

bool FolderNames(const std::string &folder, std::vector<std::string> &names) {
  DIR *listing = opendir(folder.c_str());
  if (!listing) return false;
  errno = 0;
  while (struct dirent *entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  int error = errno;
  closedir(listing);
  errno = error;
  return error == 0;
}

// ---- Files read

SourceFile::SourceFile(const std::string &path) : handle(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

SourceFile::~SourceFile() {
  if (handle >= 0) close(int(handle));
}

std::string ReadFileAt(const SourceFile &file, const std::string &path, uint64_t at, char *bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(int(file.handle), bytes + done, size - done, off_t(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "cannot read " + path + ": " + LastErrorText();
    if (n == 0) return "\"" + path + "\" got shorter while it was read";
    done += size_t(n);
  }
  return "";
}

bool SourceFileSize(const SourceFile &file, uint64_t &size) {
  struct stat st;
  if (fstat(int(file.handle), &st) != 0) return false;
  size = uint64_t(st.st_size);
  return true;
}

// ---- The result

bool WriteFileAt(intptr_t handle, const char *data, size_t size, uint64_t at) {
  while (size > 0) {
    ssize_t n = pwrite(int(handle), data, size, off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
    at += uint64_t(n);
  }
  return true;
}

bool TruncateFile(intptr_t handle, uint64_t size) { return ftruncate(int(handle), off_t(size)) == 0; }

bool FinishTemporaryFile(intptr_t handle) {
  bool written = fchmod(int(handle), 0755) == 0 && fsync(int(handle)) == 0;
  int error = errno;
  bool closed = close(int(handle)) == 0;
  if (!written) errno = error;
  return written && closed;
}

void CloseFile(intptr_t handle) { close(int(handle)); }

// The temporary file's name is kept in a fixed slot that the signal handler reads; the handler
// removes it with a system call only (it may interrupt an allocation) and then raises the
// signal again, so that the caller sees the maker end by it.
namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the three signals while a slot changes together with the thing it names, so that
// the handler never sees a half-written name or a name whose file is already gone elsewhere.
struct SignalsHeld {
  sigset_t previous;
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int number : kSignals) sigaddset(&held, number);
    sigprocmask(SIG_BLOCK, &held, &previous);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
};

void OnInterrupt(int number) {
  for (const TemporarySlot &slot : g_temporarySlots)
    if (slot.used) unlink(slot.path);
  // The signal stays blocked until the handler returns, and then ends the maker.
  signal(number, SIG_DFL);
  raise(number);
}

}  // namespace

void RemoveTemporariesOnInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // A second signal during the removal waits for it.
  for (int number : kSignals) sigaddset(&action.sa_mask, number);
  for (int number : kSignals) {
    struct sigaction previous;
    // A signal the caller chose to ignore (nohup, a background job) stays ignored.
    if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(number, &action, nullptr);
  }
}

void LeaveInterruptsToMainThread() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int number : kSignals) sigaddset(&signals, number);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

intptr_t CreateTemporaryFile(std::string &pattern) {
  pattern = std::filesystem::absolute(pattern).string();
  TemporarySlot *slot = FreeTemporarySlot(pattern);
  SignalsHeld held;
  int fd = mkstemp(&pattern[0]);
  if (fd >= 0) KeepTemporary(slot, pattern);
  return fd;
}

void RemoveTemporary(const std::string &path) {
  TemporarySlot *slot = TemporarySlotOf(path);
  if (!slot) return;
  unlink(slot->path);
  SignalsHeld held;
  slot->used = 0;
}

bool MoveTemporary(const std::string &path, const std::string &target) {
  SignalsHeld held;
  if (rename(path.c_str(), target.c_str()) != 0) return false;
  if (TemporarySlot *slot = TemporarySlotOf(path)) slot->used = 0;
  return true;
}

// ---- The check

TempFolderSetting BlockTempFolder(const std::string &) {
  TempFolderSetting setting;
  setting.variable = "TMPDIR";
  const char *current = getenv("TMPDIR");
  setting.had = current != nullptr;
  if (current) setting.old = current;
  // A file, under which no folder can be made.
  setenv("TMPDIR", "/dev/null", 1);
  return setting;
}

void RestoreTempFolder(const TempFolderSetting &setting) {
  if (setting.had) setenv(setting.variable.c_str(), setting.old.c_str(), 1);
  else unsetenv(setting.variable.c_str());
}
