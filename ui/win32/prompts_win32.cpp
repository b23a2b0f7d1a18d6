// The questions asked while the engine runs: replace an existing file (with the rename dialog
// behind it) and the password of an encrypted entry. Each is a modal dialog owned by the
// start dialog.
#include <windows.h>
#include <shellapi.h>

#include "engine/session.h"
#include "platform/platform.h"
#include "ui/app_state.h"
#include "ui/front.h"
#include "ui/resources/resource_ids.h"
#include "ui/win32/system_dll.h"

namespace {
enum {
  REPLACE_YES = 1,
  REPLACE_NO = 2,
  REPLACE_YES_ALL = 3,
  REPLACE_RENAME = 4,
  REPLACE_CANCEL = 5,
  REPLACE_NO_ALL = 6,
};
enum { PASSWORD_TEXT_SIZE = 128, RENAME_LIMIT = 79, DATE_TEXT_SIZE = 50, SIZE_TEXT_SIZE = 20 };

uint32_t replaceNewSize;
uint32_t replaceNewTime;  // DOS date in the high half, DOS time in the low half
HICON replaceIcon;
char *renameTarget;
char passwordText[PASSWORD_TEXT_SIZE];  // all zero outside a password prompt
char thousandSeparator[2];

char GetThousandSeparator() {
  char separator[100];
  separator[0] = 0;
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof(separator));
  return separator[0];
}

// The size grouped by threes with the user's separator; the empty text when that fails.
// Sizes from 2 GB on are the low 32 bits taken as a signed number, as the archive gives them.
void FormatSize(int32_t value, char *out) {
  if (!thousandSeparator[0]) thousandSeparator[0] = GetThousandSeparator();
  char digits[16];
  wsprintfA(digits, "%d", value);
  NUMBERFMTA format;
  format.NumDigits = 0;
  format.LeadingZero = 0;
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char *>(".");
  format.lpThousandSep = thousandSeparator;
  format.NegativeOrder = 0;
  out[0] = 0;
  if (!GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, out, SIZE_TEXT_SIZE)) out[0] = 0;
}

// "modified on <short date> <time without seconds>" into control id.
void ShowDate(HWND dialog, int id, const SYSTEMTIME *time) {
  char date[DATE_TEXT_SIZE], clock[DATE_TEXT_SIZE], line[512];
  date[0] = 0;
  clock[0] = 0;
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, time, NULL, date, DATE_TEXT_SIZE);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, time, NULL, clock, DATE_TEXT_SIZE);
  wsprintfA(line, "%s %s %s", LoadText(TXT_MODIFIED_ON), date, clock);
  SetDlgItemTextA(dialog, id, line);
}

void ShowSize(HWND dialog, int id, uint32_t size) {
  char number[SIZE_TEXT_SIZE], line[512];
  FormatSize((int32_t)size, number);
  wsprintfA(line, "%s %s", number, LoadText(TXT_BYTES));
  SetDlgItemTextA(dialog, id, line);
}

HICON LargeFileIcon(const char *path) {
  typedef DWORD_PTR(WINAPI * GetFileInfoFn)(LPCSTR, DWORD, SHFILEINFOA *, UINT, UINT);
  GetFileInfoFn getFileInfo = (GetFileInfoFn)SystemFunction("shell32.dll", "SHGetFileInfoA");
  if (!getFileInfo) return NULL;
  SHFILEINFOA info;
  MemFill(&info, 0, sizeof(info));
  if (!getFileInfo(path, 0, &info, sizeof(info), SHGFI_ICON)) return NULL;
  return info.hIcon;
}

void InitReplaceDialog(HWND dialog, const char *path) {
  SetDlgItemTextA(dialog, IDC_EXISTING_PATH, path);
  replaceIcon = LargeFileIcon(path);
  if (replaceIcon) SendDlgItemMessageA(dialog, IDC_EXISTING_ICON, STM_SETICON, (WPARAM)replaceIcon, 0);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME local;
  SYSTEMTIME time;
  FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &time);
  ShowDate(dialog, IDC_EXISTING_DATE, &time);
  FindClose(search);
  int isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!isFolder) ShowSize(dialog, IDC_EXISTING_SIZE, found.nFileSizeLow);
  if (replaceIcon) SendDlgItemMessageA(dialog, IDC_NEW_ICON, STM_SETICON, (WPARAM)replaceIcon, 0);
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

// The new name may be at most 79 characters. The field takes no more than that when typed;
// a longer name given to it (a long path) must be shortened before OK is accepted, so that
// a name is never cut without the user seeing it.
INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    renameTarget = (char *)lParam;
    SetDlgItemTextA(dialog, IDC_PRESENT_NAME, renameTarget);
    SendDlgItemMessageA(dialog, IDC_NEW_NAME, EM_LIMITTEXT, RENAME_LIMIT, 0);
    SetDlgItemTextA(dialog, IDC_NEW_NAME, renameTarget);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      if (GetWindowTextLengthA(GetDlgItem(dialog, IDC_NEW_NAME)) > RENAME_LIMIT) {
        MessageBeep(MB_ICONWARNING);
        return TRUE;
      }
      SendDlgItemMessageA(dialog, IDC_NEW_NAME, WM_GETTEXT, RENAME_LIMIT + 1, (LPARAM)renameTarget);
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

// The field takes at most the 80 characters the engine keeps, so nothing typed is cut.
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, IDC_PASSWORD_FILE, (const char *)lParam);
    SendDlgItemMessageA(dialog, IDC_PASSWORD, EM_LIMITTEXT, PASSWORD_SIZE - 1, 0);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      GetDlgItemTextA(dialog, IDC_PASSWORD, passwordText, PASSWORD_TEXT_SIZE);
      SetDlgItemTextA(dialog, IDC_PASSWORD, "");
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

INT_PTR ShowPrompt(const char *templateName, DLGPROC procedure, const void *parameter) {
  return DialogBoxParamA((HINSTANCE)g_app.instance, templateName, (HWND)g_app.mainDialog,
                         procedure, (LPARAM)parameter);
}
}  // namespace

void PromptReplace(char *answer, char *name, uint32_t newSize, uint32_t newTime) {
  for (;;) {
    if (g_app.overwriteAll) {
      *answer = 'Y';
      return;
    }
    if (g_app.skipAll) {
      *answer = 'N';
      return;
    }
    replaceNewSize = newSize;
    replaceNewTime = newTime;
    INT_PTR code = ShowPrompt("REPLACEFILEDLG", ReplaceDialogProc, name);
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
        if (ShowPrompt("RENAMEDLG", RenameDialogProc, name)) {
          *answer = 'R';
          return;
        }
        break;  // renaming cancelled: the replace question again
      default:
        return;  // no dialog: the answer stays as it was
    }
  }
}

int PromptPassword(char *password, const char *name) {
  if (ShowPrompt("GETPASSWORD1", PasswordDialogProc, name) > 0) {
    TextCopyBounded(password, passwordText, PASSWORD_SIZE);
    password[PASSWORD_SIZE - 1] = 0;
  } else {
    password[0] = 0;
  }
  SecureZeroMemory(passwordText, sizeof(passwordText));
  return password[0] != 0;
}
