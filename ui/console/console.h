// The console front of the Linux self-extractor: what its files share.
#pragma once
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

enum { CONSOLE_EXIT_OK = 0, CONSOLE_EXIT_ERRORS = 1, CONSOLE_EXIT_CANCELLED = 2 };

// Room for a text of n bytes once escaped: every byte may become four ("\x1b").
#define ESCAPED_SIZE(n) (4 * (n) + 1)

// What the command line asked for (console_options.cpp).
struct ConsoleOptions {
  int help;
  int version;
  int list;       // names, sizes, dates; nothing written
  int check;      // every entry read, decoded and its CRC checked; nothing written
  int quiet;      // no line per entry, no start screen unless a question needs it
  int overwrite;  // replace existing files without asking
  int noexec;     // extract, but do not run the setup program
  const char *target;  // extract here without asking, or null
  char **setupArguments;  // the words after "--", handed to the setup program as they are
  int setupArgumentCount;
};
extern ConsoleOptions g_options;

// Fills g_options from argv. 0, or -1 (with the reason on stderr) for a command line that
// is not understood.
int ParseOptions(int argc, char **argv);
void PrintUsage(FILE *stream, const char *program);

struct ConsoleState {
  // Before the extraction, lines are gathered into the start text (the help text, or the
  // script's Text lines, which replace it); during the extraction they are printed at once.
  // The start text holds the lines already escaped.
  int extracting;
  int listCleared;
  int checking;  // entry lines read "Checking ..."
  char startText[65536];
  unsigned startTextLength;
  char caption[1024];
  char destination[260];
};
extern ConsoleState g_console;
// Set by Ctrl-C, SIGTERM and SIGHUP; the engine learns of it at its next pump.
extern volatile sig_atomic_t g_interrupted;

// Reads one answer line without its line end; 0 at the end of input or on Ctrl-C.
int ReadAnswerLine(char *buffer, int size);

// Copies text into out (size bytes, NUL included) with every terminal control shown as \xHH:
// bytes below 0x20, DEL, the C1 controls in their UTF-8 form and bytes that are not
// well-formed UTF-8. Every text that can come from the archive is printed through this.
// Cuts only between characters. Returns the length written.
size_t EscapeControls(const char *text, char *out, size_t size);

// The terminal columns of a well-formed UTF-8 text: two for an East Asian wide character, none
// for a combining mark, one for any other (display_columns.cpp).
size_t DisplayColumns(const char *text);

// Writes an error line (escaped already) to stderr, after whatever stdout holds so far, in
// the place of the progress line.
void PrintErrorLine(const char *line);

// The listing of --list: one line per entry (console_front.cpp).
void ListEntry(const char *name, uint64_t size, uint16_t date, uint16_t time, int encrypted);
void ListTotal();

// The progress line on a terminal's stderr (console_progress.cpp).
struct RunProgress;  // engine/archive_run.h
// The counts of the run about to start are the ones shown.
void ProgressStart(const RunProgress *counts);
void ProgressUpdate();
void ProgressClear();  // before a line is printed where the progress line stands
void ProgressEnd();

// Launch (console_launch.cpp)
// Makes every missing folder of the path. 0, or the errno of the first folder that could not
// be made.
int CreateFolderPath(const char *path);
// Runs the command through the shell, with the arguments appended as words of their own.
// The program's exit status, or -1.
int RunSetupCommand(const char *command, char **arguments, int argumentCount);
void RemoveFolderTree(const char *path);
