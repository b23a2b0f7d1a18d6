// Entries may not share their data: a central directory whose entries point into one another
// would let a small archive write without end.
#pragma once
#include <stdint.h>

struct ArchiveRun;   // engine/archive_run.h
struct EntryStarts;  // engine/archive_run.h

// Reads the whole central directory from the current archive position and keeps where each
// entry's local header starts (run->entryStarts); adds up the entries' sizes in the run's
// progress total. ST_OK;
// ST_FATAL when the directory does not hold exactly the end record's count of headers in
// exactly its size in bytes (damage: nothing is to be extracted); ST_NOMEM when the list
// cannot be kept.
int CollectEntryStarts(ArchiveRun *run);
// Takes the bytes [start, end) of the archive for the entry whose local header is at start:
// true when no other entry starts inside them and no entry took that start before.
bool ClaimEntrySpan(EntryStarts *starts, uint64_t start, uint64_t end);
void ReleaseEntryStarts(EntryStarts *starts);
