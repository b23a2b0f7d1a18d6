/*
 * Fixed slots hold the temporary files' names: FreeTemporarySlot finds an unused slot,
 * KeepTemporary fills it, and TemporarySlotOf finds a used slot by its path.
 */
#include "temporary_slots.h"

#include <cstring>

#include "maker.h"

TemporarySlot g_temporarySlots[TEMPORARY_SLOT_COUNT];

TemporarySlot *FreeTemporarySlot(const std::string &path) {
  if (path.size() >= sizeof(g_temporarySlots[0].path)) throw MakerError("the name " + path + " is too long");
  for (TemporarySlot &slot : g_temporarySlots)
    if (!slot.used) return &slot;
  throw MakerError("too many temporary files at once");
}

// The name is copied with its NUL before used is set, so a slot marked used always holds a whole
// name.
void KeepTemporary(TemporarySlot *slot, const std::string &path) {
  std::memcpy(slot->path, path.c_str(), path.size() + 1);
  slot->used = 1;
}

TemporarySlot *TemporarySlotOf(const std::string &path) {
  for (TemporarySlot &slot : g_temporarySlots)
    if (slot.used && path == slot.path) return &slot;
  return nullptr;
}
