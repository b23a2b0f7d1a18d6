// Where an entry goes: the output path and what stands there.
#pragma once

struct ArchiveRun;  // engine/archive_run.h

// What the entry loop does next after settling the output path and an existing file.
enum Decision { GO_ON, NEXT_ENTRY, END_BLOCK };

// Maps the entry's name to its output path (run->entry.path) and settles an existing file with
// the replace prompt; NEXT_ENTRY where the entry is not to be extracted (and why is logged,
// unless the user said so).
Decision SettleOutputPath(ArchiveRun *run);
