// Finding the archive in the tail of the module file.
#pragma once
#include <stdint.h>

struct ArchiveRun;  // engine/archive_run.h

// Opens the archive, finds its end records and the central directory, and reads where every
// entry starts. ST_OK with the input at the directory's first header and the file open;
// otherwise the file is closed and the damage told, but for ST_NOARCHIVE (the module file cannot
// be opened, or holds no archive: the caller says so) and ST_ISFOLDER (a folder, told nothing).
int OpenCentralDirectory(ArchiveRun *run);
void CloseArchive(ArchiveRun *run);
int FindEndRecord(ArchiveRun *run, uint32_t searchLength);
// With the input buffer and signatures set up: the comment of the end record that the
// extraction takes (the one nearest to the archive's end), as far as the archive holds it, in
// a new block (MemAlloc, NUL after it) at *text with its byte count at *length; both left as
// they were when there is none. ST_OK, or why there is no archive (nothing is reported).
int ReadEndComment(ArchiveRun *run, char **text, uint32_t *length);
int CheckArchiveComment(ArchiveRun *run);
