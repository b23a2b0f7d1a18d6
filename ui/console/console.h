// The console front of the Linux self-extractor: what its files share.
#pragma once
#include <signal.h>

enum { CONSOLE_EXIT_OK = 0, CONSOLE_EXIT_ERRORS = 1, CONSOLE_EXIT_CANCELLED = 2 };

struct ConsoleState {
  // Before the extraction, lines are gathered into the start text (the help text, or the
  // script's Text lines, which replace it); during the extraction they are printed at once.
  int extracting;
  int listCleared;
  char startText[65536];
  unsigned startTextLength;
  char caption[1024];
  char destination[260];
};
extern ConsoleState g_console;
// Set by Ctrl-C; the engine learns of it at its next pump.
extern volatile sig_atomic_t g_interrupted;

// Reads one answer line without its line end; 0 at the end of input or on Ctrl-C.
int ReadAnswerLine(char *buffer, int size);

// Launch (console_launch.cpp)
void CreateFolderChain(const char *path);
int RunSetupCommand(const char *command);  // the program's exit status, or -1
void RemoveFolderTree(const char *path);
