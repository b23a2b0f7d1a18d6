// The loop over the archive's entries, in blocks of up to 64 accepted central entries.
#pragma once

struct ArchiveRun;  // engine/archive_run.h

// The worst status met (ST_...).
int ExtractAllEntries(ArchiveRun *run);
