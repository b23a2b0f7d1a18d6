// The places the comment script refers to, as Windows names them, in UTF-8.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

void GetProgramFilesFolder(char *buffer, uint32_t size) {
  buffer[0] = 0;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  WCHAR folder[MAX_PATH];
  DWORD length = sizeof(folder) - sizeof(WCHAR);  // room for the NUL a full value comes without
  DWORD type = 0;
  if (RegQueryValueExW(key, L"ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE *>(folder),
                       &length) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && length >= sizeof(WCHAR)) {
    folder[length / sizeof(WCHAR)] = 0;
    // A folder that does not fit is not used at all, rather than cut into another one.
    if (!NarrowText(folder, -1, buffer, size)) buffer[0] = 0;
  }
  RegCloseKey(key);
}

int GetTempFolder(char *buffer, uint32_t size) {
  WCHAR folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return -1;
  return NarrowText(folder, (int)length, buffer, size) ? 0 : -1;
}

int NativeFolderPath(char *, uint32_t) { return 0; }
