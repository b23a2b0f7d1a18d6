// The archive comment script: Key=Value lines that configure the start and the run.
// Written once for every front; a front supplies the few Front* calls below.
#pragma once

struct ArchiveRun;  // engine/archive_run.h
#include <stdint.h>

// A Path or Setup value, and the temp folder, hold at most LAUNCH_CHARS_MAX characters (as
// Windows counts them), as names do; in UTF-8 each takes up to three bytes.
enum {
  SCRIPT_LINE_SIZE = 4096,
  LAUNCH_CHARS_MAX = 259,
  LAUNCH_PATH_SIZE = 3 * LAUNCH_CHARS_MAX + 1,
};

// What the script leaves for the end of a successful run.
struct LaunchState {
  char setupCommand[LAUNCH_PATH_SIZE];
  int tempMode;
  // The folder TempMode created for this run: the only folder the program ever removes.
  char tempFolder[LAUNCH_PATH_SIZE];
  // TempMode could not make its folder: the destination it set (the path that could not be
  // made, or the empty text) is not accessible, and nothing may be extracted there or anywhere
  // else in its stead. The folder is made after the script's last line, unless a Path line
  // after the last TempMode line chose the destination.
  int tempFolderFailed;
};
extern LaunchState g_launch;

// The script text of a comment into text (3 × its length + 1 bytes): a comment that begins
// with the UTF-8 byte-order mark is UTF-8 already and is taken after the mark; any other is
// OEM text of MS-DOS origin and is converted.
void ScriptTextFromComment(const char *comment, char *text);

// Runs the script lines of text, in order. Returns 1 when the extraction is to start at once.
int RunCommentScript(const char *text);

// The start of every front, with the front's run record: the comment of the archive in the program file at modulePath (the
// end record the extraction takes), as script text, run. Returns 1 when the extraction is to
// start at once. Without memory for the text the script is not run, and that is reported.
int RunArchiveScript(ArchiveRun *run, const char *modulePath);

// Builds the destination of a Path value into out (LAUNCH_PATH_SIZE bytes).
// Returns 0, or -1 when it does not fit, in bytes or in characters (the line then has no
// effect).
int BuildPathDestination(const char *value, char *out);

// Creates a fresh temp folder "<temp>\VokSFX<random>" (CreatePrivateFolder): a name nobody
// can take before this run, which only this user may enter (and, elevated on Windows, only
// Administrators and SYSTEM write in). Returns 0 with the path in out (LAUNCH_PATH_SIZE bytes).
// Returns -1 when no temp folder can hold a new folder (missing, not a folder, not writable,
// mounted noexec on Linux, its path too long); out then holds the path that could not be
// made, or the empty text when none fits.
int CreateTempFolder(char *out);

// Provided by each front.
void FrontSetCaption(const char *title);
void FrontSetDestination(const char *path);
