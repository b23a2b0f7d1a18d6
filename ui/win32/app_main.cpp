// Start-up and the start dialog: pick the destination, run the extraction, report errors.
#include <windows.h>

#include "engine/session.h"
#include "platform/platform.h"
#include "ui/app_state.h"
#include "ui/front.h"
#include "ui/resources/resource_ids.h"
#include "ui/win32/app_main.h"
#include "ui/win32/win32_front.h"

namespace {
enum { EXIT_EXTRACTED = 0, EXIT_ERRORS = 1, EXIT_CANCELLED = 2 };

char modulePath[MAX_PATH];
HICON appIcon;

// Only system folders serve DLLs to this process: a DLL planted beside the downloaded
// program (or in the current folder) is never loaded.
void RestrictDllSearch() {
  SetDllDirectoryA("");
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  SetDefaultDllDirectoriesFn setDefault =
      (SetDefaultDllDirectoriesFn)(void *)GetProcAddress(kernel, "SetDefaultDllDirectories");
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void EnableButtons(HWND dialog, BOOL enable) {
  EnableWindow(GetDlgItem(dialog, IDC_BROWSE), enable);
  EnableWindow(GetDlgItem(dialog, IDOK), enable);
}

void InitStartDialog(HWND dialog) {
  g_app.mainDialog = dialog;
  if (appIcon) SendMessageA(dialog, WM_SETICON, ICON_BIG, (LPARAM)appIcon);
  char folder[MAX_PATH];
  folder[0] = 0;
  GetCurrentDirectoryA(MAX_PATH, folder);
  SetDlgItemTextA(dialog, IDC_DESTINATION, folder);
  ResetProgressList();
  for (int id = TXT_HELP_FIRST; id <= TXT_HELP_LAST; id++) LogLine(LoadText(id));
  ResetProgressList();  // the next line replaces the help text
}

// The destination's missing folders are made from the top down; failures show when
// the folder is entered.
void CreateFolderChain(char *path) {
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return;
  for (char *p = path; *p; p++) {
    if (*p != '\\') continue;
    *p = 0;
    CreateDirectoryA(path, NULL);
    *p = '\\';
  }
  CreateDirectoryA(path, NULL);
}

void Extract(HWND dialog) {
  if (g_app.errorsReported) {
    EndDialog(dialog, EXIT_ERRORS);
    return;
  }
  char destination[MAX_PATH];
  GetDlgItemTextA(dialog, IDC_DESTINATION, destination, MAX_PATH);
  CreateFolderChain(destination);
  if (!SetCurrentDirectoryA(destination)) {
    char message[512];
    wsprintfA(message, "\"%s\"\n%s", destination, LoadText(TXT_NOT_ACCESSIBLE));
    MessageBoxA(dialog, message, LoadText(TXT_ERROR), MB_ICONWARNING);
    return;  // the dialog stays for another destination
  }
  SendDlgItemMessageA(dialog, IDC_PROGRESS_LIST, LB_RESETCONTENT, 0, 0);
  g_app.busy = 1;
  EnableButtons(dialog, FALSE);
  ExtractArchive(modulePath);
  g_app.busy = 0;
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  if (g_app.errorCount > 0) {
    g_app.errorsReported = 1;
    SetDlgItemTextA(dialog, IDOK, LoadText(TXT_CLOSE));
    MessageBoxA(dialog, LoadText(TXT_ERRORS_ENCOUNTERED), LoadText(TXT_ERROR), MB_ICONWARNING);
    return;
  }
  EndDialog(dialog, g_app.stopState == STOP_NONE ? EXIT_EXTRACTED : EXIT_CANCELLED);
}

void Cancel(HWND dialog) {
  if (g_app.busy) {
    // The engine stops at its next check; the Extract command beneath ends the dialog.
    g_app.stopState = STOP_REQUESTED;
    return;
  }
  g_app.stopState = STOP_CLOSING;
  EndDialog(dialog, g_app.errorsReported ? EXIT_ERRORS : EXIT_CANCELLED);
}

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
    case WM_INITDIALOG:
      InitStartDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          Extract(dialog);
          return TRUE;
        case IDCANCEL:
          Cancel(dialog);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}
}  // namespace

int AppMain() {
  RestrictDllSearch();
  HINSTANCE instance = GetModuleHandleA(NULL);
  g_app.instance = instance;
  GetModuleFileNameA(NULL, modulePath, MAX_PATH);
  appIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP));
  INT_PTR result = DialogBoxParamA(instance, "STARTDLG", NULL, StartDialogProc, 0);
  if (appIcon) DeleteObject(appIcon);
  g_app.stopState = STOP_CLOSING;
  return result < 0 ? EXIT_CANCELLED : (int)result;
}
