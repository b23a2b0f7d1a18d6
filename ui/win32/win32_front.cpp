// The Win32 front: texts from the string table, lines into the start dialog's progress
// list, one message dispatched at a time while the engine runs, and what the script sets.
// The texts are UTF-8 inside the program and UTF-16 in every control.
#include <windows.h>

#include "core/app_state.h"
#include "core/front.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "ui/resources/resource_ids.h"
#include "ui/script.h"
#include "ui/win32/dialog_text.h"
#include "ui/win32/progress_bar.h"
#include "ui/win32/win32_front.h"

namespace {
// A line of the progress list is at most 1024 bytes (core/report.cpp), so at most 1024 units.
enum { LINE_UNITS = 1025 };

int listCleared;  // 0: the next line empties the list first
}  // namespace

void ResetProgressList() { listCleared = 0; }

void FrontLoadString(int id, char *buffer, int size) {
  WCHAR wide[LINE_UNITS];
  if (LoadStringW((HINSTANCE)g_app.instance, (UINT)id, wide, LINE_UNITS) <= 0) wide[0] = 0;
  NarrowText(wide, -1, buffer, (uint32_t)size);
}

void FrontAddLine(const char *line) {
  HWND list = GetDlgItem((HWND)g_app.mainDialog, IDC_PROGRESS_LIST);
  if (!listCleared) {
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    listCleared = 1;
  }
  WCHAR wide[LINE_UNITS];
  WidenText(line, wide, LINE_UNITS);
  SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)wide);
  LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  SendMessageW(list, LB_SETCARETINDEX, count > 0 ? (WPARAM)(count - 1) : 0, FALSE);
}

// Exactly one message per call, without the dialog manager's keyboard handling: enough for
// painting, mouse clicks and the close box while the engine runs inside the Extract command.
// The engine calls it often enough, also within a long entry, to move the progress bar here.
void PumpMessages() {
  ShowProgressBar();
  MSG message;
  if (PeekMessageW(&message, NULL, 0, 0, PM_NOREMOVE)) {
    GetMessageW(&message, NULL, 0, 0);
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void FrontSetCaption(const char *title) { ShowItemText((HWND)g_app.mainDialog, 0, title); }

void FrontSetDestination(const char *path) {
  ShowItemText((HWND)g_app.mainDialog, IDC_DESTINATION, path);
}
