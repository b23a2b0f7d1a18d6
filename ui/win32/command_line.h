// The switches for unattended use, read from the program's own command line:
//   /S          no window at all: extract at once to the default destination, replace
//               existing files, take no password; the outcome only in the exit status
//   /D=<folder> the destination: the rest of the command line, spaces included
//   /Y          replace existing files without asking
//   /?          the usage; any other word shows it too, and nothing is extracted
// They are applied after the archive's script, so a switch wins over a script line.
#pragma once
#include <windows.h>

struct CommandLine {
  int silent;
  int overwrite;
  int help;     // /? was given
  int invalid;  // a word that is no switch of ours, or /D= with no folder
  // The /D= folder, empty when none was given. One unit more than a path may have, so that a
  // folder too long to be entered stays too long instead of being cut into another one.
  WCHAR destination[MAX_PATH + 1];
};
extern CommandLine g_commandLine;

// Fills g_commandLine from the text after the program's own path in line (GetCommandLineW).
void ReadCommandLine(const WCHAR *line);

// Shows the usage in a message box, when the command line asked for it or was not understood;
// an unknown switch beside /S shows nothing, so that an unattended start never waits for a
// click. Returns 1 when the program is to end without extracting.
int RefuseCommandLine();
