// The console front of the Linux self-extractor: what its files share.
#pragma once
#include <signal.h>
#include <stddef.h>

enum { CONSOLE_EXIT_OK = 0, CONSOLE_EXIT_ERRORS = 1, CONSOLE_EXIT_CANCELLED = 2 };

// Room for a text of n bytes once escaped: every byte may become four ("\x1b").
#define ESCAPED_SIZE(n) (4 * (n) + 1)

struct ConsoleState {
  // Before the extraction, lines are gathered into the start text (the help text, or the
  // script's Text lines, which replace it); during the extraction they are printed at once.
  // The start text holds the lines already escaped.
  int extracting;
  int listCleared;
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

// Launch (console_launch.cpp)
void CreateFolderChain(const char *path);
int RunSetupCommand(const char *command);  // the program's exit status, or -1
void RemoveFolderTree(const char *path);
