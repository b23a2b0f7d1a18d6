// The maker's temporary file beside OUT and its check folder: nothing of them may outlive the
// maker, also when SIGINT, SIGTERM or SIGHUP ends it. Their names are kept in fixed slots that
// the signal handler reads; the handler removes them with system calls only (it may interrupt
// an allocation) and then raises the signal again, so that the caller sees the maker end by it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "maker.h"

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A file beside OUT and a check folder at a time; a spare slot costs nothing.
enum { SLOT_COUNT = 4, TREE_DEPTH_LIMIT = 256 };

struct Slot {
  volatile sig_atomic_t used;
  bool isFolder;
  char path[PATH_MAX];
};
Slot slots[SLOT_COUNT];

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

// Entries of a folder are removed before the folder, whatever the extraction left read-only.
// Deleting while reading a folder may hide entries from the reading, so a folder that will not
// go is read again from its start a few times. Only system calls: the handler runs this.
void RemoveTree(int parent, const char *name, int depth) {
  if (unlinkat(parent, name, 0) == 0 || errno == ENOENT) return;
  if (depth > TREE_DEPTH_LIMIT) return;
  int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  fchmod(folder, S_IRWXU);
  for (int pass = 0; pass < 4; pass++) {
    lseek(folder, 0, SEEK_SET);
    alignas(struct dirent64) char buffer[2048];
    ssize_t count;
    while ((count = getdents64(folder, buffer, sizeof(buffer))) > 0) {
      for (ssize_t at = 0; at < count;) {
        const struct dirent64 *entry = reinterpret_cast<const struct dirent64 *>(buffer + at);
        at += entry->d_reclen;
        const char *entryName = entry->d_name;
        if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0) continue;
        RemoveTree(folder, entryName, depth + 1);
      }
    }
    if (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) break;
  }
  close(folder);
}

void RemoveSlot(const Slot &slot) {
  if (slot.isFolder) RemoveTree(AT_FDCWD, slot.path, 0);
  else unlink(slot.path);
}

void OnInterrupt(int number) {
  for (const Slot &slot : slots)
    if (slot.used) RemoveSlot(slot);
  // The signal stays blocked until the handler returns, and then ends the maker.
  signal(number, SIG_DFL);
  raise(number);
}

// The handler may run in any folder (the check changes it), so names are kept absolute.
std::string Absolute(const std::string &path) { return std::filesystem::absolute(path).string(); }

Slot *FreeSlot(const std::string &path) {
  if (path.size() >= PATH_MAX) throw MakerError("the name " + path + " is too long");
  for (Slot &slot : slots)
    if (!slot.used) return &slot;
  throw MakerError("too many temporary files at once");
}

void Keep(Slot *slot, const std::string &path, bool isFolder) {
  slot->isFolder = isFolder;
  std::memcpy(slot->path, path.c_str(), path.size() + 1);
  slot->used = 1;
}

Slot *SlotOf(const std::string &path) {
  for (Slot &slot : slots)
    if (slot.used && path == slot.path) return &slot;
  return nullptr;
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

int CreateTemporaryFile(std::string &pattern) {
  pattern = Absolute(pattern);
  Slot *slot = FreeSlot(pattern);
  SignalsHeld held;
  int fd = mkstemp(&pattern[0]);
  if (fd >= 0) Keep(slot, pattern, false);
  return fd;
}

bool CreateTemporaryFolder(std::string &pattern) {
  pattern = Absolute(pattern);
  Slot *slot = FreeSlot(pattern);
  SignalsHeld held;
  if (!mkdtemp(&pattern[0])) return false;
  Keep(slot, pattern, true);
  return true;
}

void RemoveTemporary(const std::string &path) {
  Slot *slot = SlotOf(path);
  if (!slot) return;
  RemoveSlot(*slot);
  SignalsHeld held;
  slot->used = 0;
}

int MoveTemporary(const std::string &path, const std::string &target) {
  SignalsHeld held;
  if (rename(path.c_str(), target.c_str()) != 0) return -1;
  if (Slot *slot = SlotOf(path)) slot->used = 0;
  return 0;
}
