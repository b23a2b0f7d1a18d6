// One extraction run: what a front calls.
#pragma once
#include <stdint.h>

// What a run came to: what the fronts turn into their exit status.
enum RunOutcome {
  RUN_DONE,     // no error line, not stopped: every entry taken up came out whole
  RUN_ERRORS,   // error lines have been shown (by the run, or by the front before it)
  RUN_STOPPED,  // stopped by the user (or a prompt's end of input), no error line
};

// Resets the session and extracts the archive at the end of the module file.
RunOutcome ExtractArchive(const char *modulePath);
void ResetSession();
// Runs the extraction on the archive a front has set in g_session: its status (ST_...).
int RunExtraction();
void ReleaseSession();
// The comment script of the archive at the end of the module file: the comment of the end
// record that ExtractArchive takes, as far as the archive holds it. On success *text is a new
// block (MemAlloc) with the comment and a NUL, *length its byte count (at least 1); otherwise
// both are left as they were. Resets the session.
void ReadArchiveComment(const char *path, char **text, uint32_t *length);
