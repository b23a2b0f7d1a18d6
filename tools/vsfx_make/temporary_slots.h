// The names of the maker's temporary files, where the handler of an interruption finds them:
// fixed slots, never allocated, since on Linux the handler may interrupt an allocation.
#pragma once
#include <csignal>
#include <string>

struct TemporarySlot {
  volatile std::sig_atomic_t used;
  char path[4096];  // UTF-8, absolute
};
// One file beside OUT at a time; a spare slot costs nothing.
enum { TEMPORARY_SLOT_COUNT = 2 };
// One set per process: the handler of an interruption takes no parameter.
extern TemporarySlot g_temporarySlots[TEMPORARY_SLOT_COUNT];

// A slot for path, or a MakerError when none is free or the name does not fit.
TemporarySlot *FreeTemporarySlot(const std::string &path);
void KeepTemporary(TemporarySlot *slot, const std::string &path);
TemporarySlot *TemporarySlotOf(const std::string &path);
