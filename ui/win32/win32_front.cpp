// The Win32 front: texts from the string table, lines into the start dialog's progress
// list, one message dispatched at a time while the engine runs, and what the script sets.
#include <windows.h>

#include "platform/platform.h"
#include "ui/app_state.h"
#include "ui/front.h"
#include "ui/resources/resource_ids.h"
#include "ui/script.h"
#include "ui/win32/win32_front.h"

namespace {
int listCleared;  // 0: the next line empties the list first
}  // namespace

void ResetProgressList() { listCleared = 0; }

void FrontLoadString(int id, char *buffer, int size) {
  LoadStringA((HINSTANCE)g_app.instance, (UINT)id, buffer, size);
}

void FrontAddLine(const char *line) {
  HWND list = GetDlgItem((HWND)g_app.mainDialog, IDC_PROGRESS_LIST);
  if (!listCleared) {
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    listCleared = 1;
  }
  SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)line);
  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  SendMessageA(list, LB_SETCARETINDEX, count > 0 ? (WPARAM)(count - 1) : 0, FALSE);
}

// Exactly one message per call, without the dialog manager's keyboard handling: enough for
// painting, mouse clicks and the close box while the engine runs inside the Extract command.
void PumpMessages() {
  MSG message;
  if (PeekMessageA(&message, NULL, 0, 0, PM_NOREMOVE)) {
    GetMessageA(&message, NULL, 0, 0);
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void FrontSetCaption(const char *title) { SetWindowTextA((HWND)g_app.mainDialog, title); }

void FrontSetDestination(const char *path) {
  SetDlgItemTextA((HWND)g_app.mainDialog, IDC_DESTINATION, path);
}
