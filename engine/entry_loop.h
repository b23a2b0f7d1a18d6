// The loop over the archive's entries, in blocks of up to 64 accepted central entries.
#pragma once

struct ArchiveRun;  // engine/archive_run.h

// Extracts (lists, checks) the entries of the central directory at the input's position; what
// goes wrong is told in error lines.
void ExtractAllEntries(ArchiveRun *run);
