// The questions asked while the engine runs: replace an existing file (with the rename dialog
// behind it) and the password of an encrypted entry. Each is a modal dialog owned by the
// start dialog.
#include <windows.h>
#include <shellapi.h>

#include "core/app_state.h"
#include "core/front.h"
#include "core/zip_records.h"
#include "platform/platform.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "ui/resources/resource_ids.h"
#include "ui/win32/command_line.h"
#include "ui/win32/dialog_text.h"
#include "ui/win32/system_dll.h"
#include "ui/win32/win32_front.h"

namespace {
enum {
  REPLACE_YES = 1,
  REPLACE_NO = 2,
  REPLACE_YES_ALL = 3,
  REPLACE_RENAME = 4,
  REPLACE_CANCEL = 5,
  REPLACE_NO_ALL = 6,
};
enum { PASSWORD_TEXT_SIZE = 128, RENAME_LIMIT = 79, DATE_TEXT_SIZE = 50, SIZE_TEXT_SIZE = 32 };
// The locale's texts come as UTF-16; each unit is at most three UTF-8 bytes.
enum { DATE_BYTES = 3 * DATE_TEXT_SIZE, SIZE_BYTES = 3 * SIZE_TEXT_SIZE };

uint64_t replaceNewSize;
uint32_t replaceNewTime;  // DOS date in the high half, DOS time in the low half
HICON replaceIcon;
char *renameTarget;
char passwordText[PASSWORD_TEXT_SIZE];  // all zero outside a password prompt
WCHAR thousandSeparator[2];

WCHAR GetThousandSeparator() {
  WCHAR separator[100];
  separator[0] = 0;
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 100);
  return separator[0];
}

// The size grouped by threes with the user's separator. wsprintf has no 64-bit number, and
// sizes go beyond 4 GB: the digits are made here.
void FormatSize(uint64_t value, char *out) {
  if (!thousandSeparator[0]) thousandSeparator[0] = GetThousandSeparator();
  WCHAR number[SIZE_TEXT_SIZE];  // 20 digits and 6 separators at most
  WCHAR *first = number + SIZE_TEXT_SIZE - 1;
  *first = 0;
  int inGroup = 0;
  do {
    if (inGroup == 3 && thousandSeparator[0]) {
      *--first = thousandSeparator[0];
      inGroup = 0;
    }
    *--first = (WCHAR)(L'0' + value % 10);
    value /= 10;
    inGroup++;
  } while (value);
  NarrowText(first, -1, out, SIZE_BYTES);
}

// "modified on <short date> <time without seconds>" into control id.
void ShowDate(HWND dialog, int id, const SYSTEMTIME *time) {
  WCHAR wideDate[DATE_TEXT_SIZE], wideClock[DATE_TEXT_SIZE];
  char date[DATE_BYTES], clock[DATE_BYTES], line[512];
  if (!GetDateFormatW(LOCALE_USER_DEFAULT, 0, time, NULL, wideDate, DATE_TEXT_SIZE)) wideDate[0] = 0;
  if (!GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, time, NULL, wideClock, DATE_TEXT_SIZE))
    wideClock[0] = 0;
  NarrowText(wideDate, -1, date, DATE_BYTES);
  NarrowText(wideClock, -1, clock, DATE_BYTES);
  FormatInto(line, sizeof(line), "%s %s %s", LoadText(TXT_MODIFIED_ON), date, clock);
  ShowItemText(dialog, id, line);
}

void ShowSize(HWND dialog, int id, uint64_t size) {
  char number[SIZE_BYTES], line[512];
  FormatSize(size, number);
  FormatInto(line, sizeof(line), "%s %s", number, LoadText(TXT_BYTES));
  ShowItemText(dialog, id, line);
}

HICON LargeFileIcon(const WCHAR *path) {
  typedef DWORD_PTR(WINAPI * GetFileInfoFn)(LPCWSTR, DWORD, SHFILEINFOW *, UINT, UINT);
  GetFileInfoFn getFileInfo = (GetFileInfoFn)SystemFunction("shell32.dll", "SHGetFileInfoW");
  if (!getFileInfo) return NULL;
  SHFILEINFOW info;
  MemFill(&info, 0, sizeof(info));
  if (!getFileInfo(path, 0, &info, sizeof(info), SHGFI_ICON)) return NULL;
  return info.hIcon;
}

void InitReplaceDialog(HWND dialog, const char *name) {
  ShowItemText(dialog, IDC_EXISTING_PATH, name);
  // The file is looked at only when its name is a path the system takes whole.
  WCHAR path[MAX_PATH];
  if (!WidenPath(name, path)) return;
  replaceIcon = LargeFileIcon(path);
  if (replaceIcon) SendItemMessage(dialog, IDC_EXISTING_ICON, STM_SETICON, (WPARAM)replaceIcon, 0);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME local;
  SYSTEMTIME time;
  FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &time);
  ShowDate(dialog, IDC_EXISTING_DATE, &time);
  FindClose(search);
  int isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!isFolder) ShowSize(dialog, IDC_EXISTING_SIZE, (uint64_t)found.nFileSizeHigh << 32 | found.nFileSizeLow);
  if (replaceIcon) SendItemMessage(dialog, IDC_NEW_ICON, STM_SETICON, (WPARAM)replaceIcon, 0);
  // The archive's times are local times already: no conversion.
  FILETIME stored;
  DosDateTimeToFileTime((WORD)(replaceNewTime >> 16), (WORD)replaceNewTime, &stored);
  FileTimeToSystemTime(&stored, &time);
  ShowDate(dialog, IDC_NEW_DATE, &time);
  if (!isFolder || replaceNewSize != 0) ShowSize(dialog, IDC_NEW_SIZE, replaceNewSize);
}

INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitReplaceDialog(dialog, (const char *)lParam);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int code;
  switch (LOWORD(wParam)) {
    case IDC_REPLACE_YES: code = REPLACE_YES; break;
    case IDC_REPLACE_NO: code = REPLACE_NO; break;
    case IDCANCEL: code = REPLACE_NO; break;  // Esc and the close box mean No
    case IDC_REPLACE_YES_ALL: code = REPLACE_YES_ALL; break;
    case IDC_REPLACE_RENAME: code = REPLACE_RENAME; break;
    case IDC_REPLACE_CANCEL: code = REPLACE_CANCEL; break;
    case IDC_REPLACE_NO_ALL: code = REPLACE_NO_ALL; break;
    default: return FALSE;
  }
  EndDialog(dialog, code);
  return TRUE;
}

// The new name may be at most 79 characters (UTF-16 units). The field takes no more than that
// when typed; a longer name given to it (a long path) must be shortened before OK is accepted,
// so that a name is never cut without the user seeing it. 79 units are at most 237 UTF-8
// bytes, well inside the engine's name buffer.
INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    renameTarget = (char *)lParam;
    ShowItemText(dialog, IDC_PRESENT_NAME, renameTarget);
    SendItemMessage(dialog, IDC_NEW_NAME, EM_LIMITTEXT, RENAME_LIMIT, 0);
    ShowItemText(dialog, IDC_NEW_NAME, renameTarget);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: {
      if (SendItemMessage(dialog, IDC_NEW_NAME, WM_GETTEXTLENGTH, 0, 0) > RENAME_LIMIT) {
        MessageBeep(MB_ICONWARNING);
        return TRUE;
      }
      WCHAR name[RENAME_LIMIT + 1];
      GetItemText(dialog, IDC_NEW_NAME, name, RENAME_LIMIT + 1);
      NarrowText(name, -1, renameTarget, 3 * RENAME_LIMIT + 1);
      EndDialog(dialog, 1);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

// The field takes at most the 80 characters the engine keeps, so nothing typed is cut. The
// password is read in the ANSI code page: the bytes Windows archivers encrypt with, and the
// form whose OEM twin the decryption also tries.
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ShowItemText(dialog, IDC_PASSWORD_FILE, (const char *)lParam);
    SendItemMessage(dialog, IDC_PASSWORD, EM_LIMITTEXT, PASSWORD_SIZE - 1, 0);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: {
      // A password too long for the buffer in the ANSI bytes is taken as none: a cut one would
      // be another password.
      WCHAR typed[PASSWORD_TEXT_SIZE];
      GetItemText(dialog, IDC_PASSWORD, typed, PASSWORD_TEXT_SIZE);
      if (!WideCharToMultiByte(CP_ACP, 0, typed, -1, passwordText, PASSWORD_TEXT_SIZE, NULL, NULL))
        passwordText[0] = 0;
      SecureZeroMemory(typed, sizeof(typed));
      SetItemText(dialog, IDC_PASSWORD, L"");
      EndDialog(dialog, 1);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

// The list behind the prompt shows every line up to the question.
INT_PTR ShowPrompt(const WCHAR *templateName, DLGPROC procedure, const void *parameter) {
  ShowHeldLines();
  return DialogBoxParamW((HINSTANCE)g_app.instance, templateName, (HWND)g_app.mainDialog,
                         procedure, (LPARAM)parameter);
}
}  // namespace

void PromptReplace(char *answer, char *name, uint64_t newSize, uint32_t newTime) {
  for (;;) {
    if (g_app.replaceWithoutPrompt) {
      *answer = 'Y';
      return;
    }
    if (g_app.skipAll) {
      *answer = 'N';
      return;
    }
    replaceNewSize = newSize;
    replaceNewTime = newTime;
    INT_PTR code = ShowPrompt(L"REPLACEFILEDLG", ReplaceDialogProc, name);
    if (replaceIcon) DestroyIcon(replaceIcon);
    replaceIcon = NULL;
    switch (code) {
      case REPLACE_YES: *answer = 'Y'; return;
      case REPLACE_NO: *answer = 'N'; return;
      case REPLACE_YES_ALL: *answer = 'A'; return;
      case REPLACE_CANCEL:
        g_app.stopState = STOP_REQUESTED;
        *answer = 'C';
        return;
      case REPLACE_NO_ALL:
        g_app.skipAll = 1;
        *answer = 'N';
        return;
      case REPLACE_RENAME:
        if (ShowPrompt(L"RENAMEDLG", RenameDialogProc, name)) {
          *answer = 'R';
          return;
        }
        break;  // renaming cancelled: the replace question again
      default:
        return;  // no dialog: the answer stays as it was
    }
  }
}

int PromptPassword(char *password, const char *name, int, int) {
  // /S: no one to ask and no password on a command line: the prompt counts as cancelled.
  if (!g_commandLine.silent && ShowPrompt(L"GETPASSWORD1", PasswordDialogProc, name) > 0) {
    TextCopyBounded(password, passwordText, PASSWORD_SIZE);
    password[PASSWORD_SIZE - 1] = 0;
  } else {
    password[0] = 0;
  }
  SecureZeroMemory(passwordText, sizeof(passwordText));
  return password[0] != 0;
}
