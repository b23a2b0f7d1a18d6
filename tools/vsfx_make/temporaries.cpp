// The maker's temporary file beside OUT: nothing of it may outlive the maker, also when SIGINT,
// SIGTERM or SIGHUP ends it. Its name is kept in a fixed slot that the signal handler reads;
// the handler removes it with a system call only (it may interrupt an allocation) and then
// raises the signal again, so that the caller sees the maker end by it.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "maker.h"

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// One file beside OUT at a time; a spare slot costs nothing.
enum { SLOT_COUNT = 2 };

struct Slot {
  volatile sig_atomic_t used;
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

void OnInterrupt(int number) {
  for (const Slot &slot : slots)
    if (slot.used) unlink(slot.path);
  // The signal stays blocked until the handler returns, and then ends the maker.
  signal(number, SIG_DFL);
  raise(number);
}

// Kept absolute, so that the removal never depends on the folder the maker is in.
std::string Absolute(const std::string &path) { return std::filesystem::absolute(path).string(); }

Slot *FreeSlot(const std::string &path) {
  if (path.size() >= PATH_MAX) throw MakerError("the name " + path + " is too long");
  for (Slot &slot : slots)
    if (!slot.used) return &slot;
  throw MakerError("too many temporary files at once");
}

void Keep(Slot *slot, const std::string &path) {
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
  if (fd >= 0) Keep(slot, pattern);
  return fd;
}

void RemoveTemporary(const std::string &path) {
  Slot *slot = SlotOf(path);
  if (!slot) return;
  unlink(slot->path);
  SignalsHeld held;
  slot->used = 0;
}

int MoveTemporary(const std::string &path, const std::string &target) {
  SignalsHeld held;
  if (rename(path.c_str(), target.c_str()) != 0) return -1;
  if (Slot *slot = SlotOf(path)) slot->used = 0;
  return 0;
}
