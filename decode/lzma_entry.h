// LZMA (ZIP method 14) decoding of one entry's data, straight from the archive input into the
// entry's output.
#pragma once
#include <stdint.h>

#include "core/input.h"
#include "output/write_entry.h"

enum LzmaResult {
  LZMA_DONE = 0,
  // A header or stream that is damaged, cut short or impossible, data that would make more than
  // the entry declares, or the user stopped.
  LZMA_DAMAGED = 1,
  LZMA_NO_MEMORY = 2,  // the system gave no dictionary (or probability tables) of that size
};

// One LZMA entry to decode. The decoder keeps its state on its own stack and in the dictionary
// it allocates for the entry (freed before it returns): nothing of the run's inflater or front,
// so that the entry could as well be decoded apart from them.
struct LzmaEntry {
  ArchiveInput *input;  // fenced at the entry's data, decrypting it if need be
  EntryOutput *output;  // its limit at the declared size
  uint64_t size;        // the declared uncompressed size
  int endMarker;        // general-purpose bit 1: the stream ends with the end marker
};

LzmaResult DecodeLzmaEntry(const LzmaEntry *entry);
