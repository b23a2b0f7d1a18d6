// The shell's folder picker for the start dialog's Browse button.
#pragma once
#include <windows.h>

// Shows the picker with a UTF-8 title; 1 with the chosen folder's path in out (MAX_PATH
// units), else 0.
int BrowseForFolder(HWND owner, const char *title, WCHAR *out);
