// The decoder's record and results, shared by the block reader, the symbol loops and the
// stored copy.
#pragma once
#include <stdint.h>

#include "core/input.h"
#include "output/write_entry.h"

struct CodeEntry;  // DEFLATE lookup-table entry (decode/code_entry.h)

enum { WINDOW_SIZE = 32768 };

// The decoder of one entry at a time. Owned by decode/; made zero with the run, input and
// output pointed at the run's own before each entry; InflateEntry starts the bit buffer and
// window afresh, the code tables are kept from entry to entry and freed by FreeCodeTables at
// the run's end. The fields read per block come first, the 32 KB window last.
struct Inflater {
  ArchiveInput *input;  // the entry's compressed bytes
  EntryOutput *output;  // where each filled window goes
  uintptr_t bitBuffer;  // input bits not yet used, the first lowest; a machine word
  uint32_t bitCount;    // how many bits bitBuffer holds
  uint32_t windowPos;   // bytes of the window filled since its last flush
  // The fixed code's tables, built once per run (one block, the literal/length table first).
  CodeEntry *fixedLiteralTable;
  CodeEntry *fixedDistanceTable;
  uint32_t fixedLiteralBits;
  uint32_t fixedDistanceBits;
  // The dynamic blocks' tables, kept from block to block and only ever grown.
  CodeEntry *dynamicTables;
  uint32_t dynamicTableEntries;
  // The last 32 KB of output, which matches copy from; flushed to the output when full. A
  // stored entry's bytes go through it too.
  uint8_t window[WINDOW_SIZE];
};

enum InflateResult {
  INFLATE_DONE = 0,
  // The data is damaged or cut short, makes more than the entry declares, or the user stopped.
  INFLATE_DATA_ERROR = 1,
  INFLATE_BAD_BLOCK = 2,  // a block type that does not exist, or an over-subscribed code
  INFLATE_NO_MEMORY = 3,  // no memory for the code tables
};
