// The Win32 front: texts from the string table, lines into the start dialog's progress
// list, one message dispatched at a time while the engine runs, and the prompts.
#include <windows.h>

#include "platform/platform.h"
#include "ui/app_state.h"
#include "ui/front.h"
#include "ui/resources/resource_ids.h"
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

// The replace and password dialogs come later; until then no prompt is shown.
void PromptReplace(char *answer, char *name, uint32_t newSize, uint32_t newTime) {
  (void)answer;
  (void)name;
  (void)newSize;
  (void)newTime;
}

int PromptPassword(char *password, const char *name) {
  (void)name;
  password[0] = 0;
  return 0;
}
