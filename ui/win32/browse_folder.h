// The shell's folder picker for the start dialog's Browse button.
#pragma once
#include <windows.h>

// Shows the picker; 1 with the chosen folder's path in out (MAX_PATH bytes), else 0.
int BrowseForFolder(HWND owner, const char *title, char *out);
