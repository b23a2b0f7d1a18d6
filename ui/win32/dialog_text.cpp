// The dialogs' texts: UTF-8 inside the program, UTF-16 in every control.
#include "ui/win32/dialog_text.h"
#include "platform/win32/wide_text.h"
#include "ui/win32/command_line.h"

namespace {
// A line of the progress list is at most 1024 bytes (core/report.cpp), so at most 1024 units.
enum { LINE_UNITS = 1025, CAPTION_UNITS = 300 };
}  // namespace

LRESULT SendItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(id ? GetDlgItem(dialog, id) : dialog, message, wParam, lParam);
}

void SetItemText(HWND dialog, int id, const WCHAR *text) {
  SendItemMessage(dialog, id, WM_SETTEXT, 0, (LPARAM)text);
}

int GetItemText(HWND dialog, int id, WCHAR *buffer, int units) {
  return (int)SendItemMessage(dialog, id, WM_GETTEXT, (WPARAM)units, (LPARAM)buffer);
}

void ShowItemText(HWND dialog, int id, const char *text) {
  WCHAR wide[LINE_UNITS];
  WidenText(text, wide, LINE_UNITS);
  SetItemText(dialog, id, wide);
}

void ShowMessage(HWND owner, const char *text, const char *caption, UINT style) {
  if (g_commandLine.silent) return;  // /S: no window; the exit status tells what went wrong
  WCHAR wideText[LINE_UNITS], wideCaption[CAPTION_UNITS];
  WidenText(text, wideText, LINE_UNITS);
  WidenText(caption, wideCaption, CAPTION_UNITS);
  MessageBoxW(owner, wideText, wideCaption, style);
}
