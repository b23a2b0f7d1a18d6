// One extraction run: what a front calls.
#pragma once
#include <stdint.h>
#include "engine/archive_run.h"

// What a run came to: what the fronts turn into their exit status.
enum RunOutcome {
  RUN_DONE,     // no error line, not stopped: every entry taken up came out whole
  RUN_ERRORS,   // error lines have been shown (by the run, or by the front before it)
  RUN_STOPPED,  // stopped by the user (or a prompt's end of input), no error line
};

// Resets the run, extracts the archive at the end of the module file with the options given
// and releases what the run took.
RunOutcome ExtractArchive(ArchiveRun *run, const char *modulePath, const RunOptions *options);
// Zeroes the run and points its records at each other, with the options given.
void ResetRun(ArchiveRun *run, const RunOptions *options);
// Runs the extraction on the archive at run->archivePath of a run just reset, and releases what
// the run took.
RunOutcome RunExtraction(ArchiveRun *run);
void ReleaseRun(ArchiveRun *run);
// The comment script of the archive at the end of the module file: the comment of the end
// record that ExtractArchive takes, as far as the archive holds it. On success *text is a new
// block (MemAlloc) with the comment and a NUL, *length its byte count (at least 1); otherwise
// both are left as they were. Resets the run, and leaves the end record's values in it.
void ReadArchiveComment(ArchiveRun *run, const char *path, char **text, uint32_t *length);
