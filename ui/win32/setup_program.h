// After a successful extraction: the script's setup program, and the temp folder it ran from.
#pragma once
#include <windows.h>

// Starts the UTF-8 command line in the current folder (the destination). Returns the process
// handle (the caller closes it), or NULL when the program is not found or does not start.
HANDLE StartSetupProgram(const char *commandLine);

// Removes the folder and all its content, silently. The current folder must lie outside it.
void DeleteFolderTree(const WCHAR *folder);
