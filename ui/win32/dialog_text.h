// Texts into and out of the dialogs: the program's UTF-8 goes to the controls through the W API.
#pragma once
#include <windows.h>

// A UTF-8 text into control id of dialog (id 0: the dialog's caption).
void ShowItemText(HWND dialog, int id, const char *text);

// A message to control id of dialog (id 0: the dialog itself), as SendDlgItemMessageW would
// send it; one import fewer.
LRESULT SendItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// A UTF-16 text into control id of dialog (id 0: the dialog's caption). The text goes as a
// message: the program imports no function for what a message already does, since every
// import costs bytes in each self-extractor.
void SetItemText(HWND dialog, int id, const WCHAR *text);

// The text of control id into buffer (units, the NUL included); its length in units.
int GetItemText(HWND dialog, int id, WCHAR *buffer, int units);

// A message box with UTF-8 text and caption.
void ShowMessage(HWND owner, const char *text, const char *caption, UINT style);
