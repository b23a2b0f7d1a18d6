// One entry, from its local header's end to its file in place.
#pragma once

struct ArchiveRun;  // engine/archive_run.h

// ST_OK, or the entry's failure (logged).
int ExtractEntry(ArchiveRun *run);
