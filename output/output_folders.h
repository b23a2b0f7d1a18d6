// The folders a run has met on its way: the ones known to be there, and the modes to give the
// ones it made from folder entries.
#pragma once
#include <stdint.h>
#include "core/zip_records.h"

// Owned by the run, zeroed with it; only output/path_map.cpp (the known folder) and
// output/folder_modes.cpp (the modes) touch its fields.
struct OutputFolders {
  uint32_t knownFolderLength;
  // Modes of the folders this run made from folder entries, applied at its end: records in
  // one growing block (MemAlloc) of modesSize bytes, modesUsed of them taken.
  uint8_t *modes;
  uint32_t modesSize;
  uint32_t modesUsed;
  // The folder part ("a/b/") of the last path mapped: every folder on it has been checked or
  // made in this run, so the next entry in the same folder need not look at them again.
  char knownFolder[ENTRY_NAME_SIZE];
};
