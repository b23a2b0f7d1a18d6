// The Win32 front: texts from the string table, lines into the start dialog's progress
// list, the messages dispatched while the engine runs, and what the script sets.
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
// The engine asks for the queue after every entry and every block of a large one: thousands of
// times a second on small files. Each look at the queue, each move of the bar and each line
// scrolled into view is a trip to the window system (under Wine a request to its server), and
// together they cost more than writing a small file. They are done at most this often: a click
// is still answered, and the list and the bar still move, within a moment.
enum { PUMP_INTERVAL_MS = 50 };

// Kept from the first line on: each look-up by id asks the window system for all children.
HWND progressList;
int listCleared;    // 0: the next line empties the list first (and finds it)
int listHeld;       // lines were added with redraw off, not shown yet
LRESULT lastLine;   // the index of the line added last
DWORD lastPump;     // GetTickCount of the last pump
}  // namespace

void ResetProgressList() { listCleared = 0; }

void ShowHeldLines() {
  if (!listHeld) return;
  listHeld = 0;
  SendMessageW(progressList, WM_SETREDRAW, TRUE, 0);
  SendMessageW(progressList, LB_SETCARETINDEX, (WPARAM)lastLine, FALSE);
}

void FrontLoadString(int id, char *buffer, int size) {
  WCHAR wide[LINE_UNITS];
  if (LoadStringW((HINSTANCE)g_app.instance, (UINT)id, wide, LINE_UNITS) <= 0) wide[0] = 0;
  NarrowText(wide, -1, buffer, (uint32_t)size);
}

void FrontAddLine(const char *line) {
  if (!listCleared) {
    progressList = GetDlgItem((HWND)g_app.mainDialog, IDC_PROGRESS_LIST);
    SendMessageW(progressList, LB_RESETCONTENT, 0, 0);
    listCleared = 1;
  }
  HWND list = progressList;
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  listHeld = 1;
  WCHAR wide[LINE_UNITS];
  WidenText(line, wide, LINE_UNITS);
  lastLine = SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)wide);
  // While the engine runs, the pump shows the lines; any other line is shown at once.
  if (!g_app.busy) ShowHeldLines();
}

// Every message waiting, without the dialog manager's keyboard handling: enough for painting,
// mouse clicks and the close box while the engine runs inside the Extract command. The engine
// calls it often enough, also within a long entry, to move the progress bar here.
void PumpMessages() {
  DWORD now = GetTickCount();
  if (now - lastPump < PUMP_INTERVAL_MS) return;
  lastPump = now;
  ShowHeldLines();
  ShowProgressBar();
  MSG message;
  while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void FrontSetCaption(const char *title) { ShowItemText((HWND)g_app.mainDialog, 0, title); }

void FrontSetDestination(const char *path) {
  ShowItemText((HWND)g_app.mainDialog, IDC_DESTINATION, path);
}
