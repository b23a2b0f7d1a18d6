// The output side of one entry: the file (or link) the data goes to, and the window flush
// every decoder writes through.
#pragma once
#include <stdint.h>
#include "core/current_entry.h"
#include "core/run_options.h"
#include "platform/platform.h"

// What an entry's data goes to. Owned by output/write_entry.cpp; the run keeps one, points it
// at its entry, options and progress count, and the entry step sets the limit before each
// entry. The decoders only hand it windows (FlushWindow) and ask OutputPastLimit.
struct EntryOutput {
  // Per flush: the CRC-32 of everything produced, the entry's byte count, where it must stop.
  uint32_t crc;
  int writeState;       // WRITE_* below: once a write failed, nothing more is written
  uint64_t produced;    // bytes of the entry's data produced so far (written or not)
  uint64_t limit;       // produced beyond this is more than the entry declares: it stops there
  uint64_t *bytesDone;  // the run's progress count, which each flush adds to (or null)
  const RunOptions *options;   // the run's: a check writes nothing, links and modes by hook
  const CurrentEntry *entry;   // the entry written: its path, times, attributes and mode
  FileValue file;       // the file being written, or 0
  char *linkTarget;     // a link entry's data, gathered instead of written (or null)
  uint32_t linkLength;  // its byte count; LINK_TARGET_SIZE once longer than a target may be
  int writingInPlace;   // asidePath is the target path itself: nothing stood there
  int targetKind;       // what stands at the target path (KIND_*): anything but KIND_ABSENT is replaced
  // The file being written: the target path when nothing stood there (made exclusively), else
  // a new name beside it, moved over it once it is whole.
  char asidePath[ENTRY_NAME_SIZE];
};

enum WriteState { WRITE_OK = 0, WRITE_FAILED = 2 };

// Starts an entry's output: nothing produced yet, the CRC at its start, no limit beyond size.
void StartEntryOutput(EntryOutput *out, uint64_t size);
inline bool OutputPastLimit(const EntryOutput *out) { return out->produced > out->limit; }

// Creates what the entry's data goes to: a new file beside the target, or, for a link entry
// on a system that makes links, a buffer for its target. ST_OK, ST_ERROR (no memory, logged)
// or ST_CANNOT_WRITE (the file cannot be created, logged). Nothing for a check-only run.
int OpenEntryOutput(EntryOutput *out);
// Adds count bytes of the entry's data: to the CRC-32 and the progress count, and to the file
// (or the link's target). 0, or ST_CANNOT_WRITE once a write failed.
int FlushWindow(EntryOutput *out, const uint8_t *data, uint32_t count);
// Closes the file and gives it the entry's times, attributes and mode.
void CloseEntryOutput(EntryOutput *out);
// The whole, checked entry takes the target's place (a link is made). ST_OK, or ST_ERROR
// logged, with nothing left behind.
int KeepEntryOutput(EntryOutput *out);
// What was made for an entry that failed goes.
void DropEntryOutput(EntryOutput *out);
// Releases a link's target buffer; called once per entry, whatever happened.
void ReleaseEntryOutput(EntryOutput *out);
