// One entry, from its local header's end to its file in place.
#pragma once
#include <stdint.h>

struct ArchiveRun;  // engine/archive_run.h

// ST_OK, or the entry's failure (logged).
int ExtractEntry(ArchiveRun *run);

enum DecodeOutcome {
  DECODE_DONE = 0,
  DECODE_DAMAGED = 1,    // damaged, cut short, more than declared, or stopped by the user
  DECODE_NO_MEMORY = 2,  // the decoder's memory could not be had
};

// Decodes the entry's data as method gives it (one the central directory pass accepted), from
// the run's input, fenced at the data and decrypting it if need be, into the opened output.
// The one place that knows which decoder reads which method.
DecodeOutcome DecodeEntryData(ArchiveRun *run, uint16_t method);
