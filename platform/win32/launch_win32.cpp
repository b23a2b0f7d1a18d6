// The places the comment script refers to, as Windows names them.
#include <windows.h>

#include "platform/platform.h"

void GetProgramFilesFolder(char *buffer, uint32_t size) {
  buffer[0] = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  DWORD length = size;
  DWORD type = 0;
  if (RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE *>(buffer),
                       &length) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || length == 0)
    buffer[0] = 0;
  buffer[size - 1] = 0;  // a value that fills the buffer comes without its NUL
  RegCloseKey(key);
}

int GetTempFolder(char *buffer, uint32_t size) {
  DWORD length = GetTempPathA(size, buffer);
  return (length == 0 || length >= size) ? -1 : 0;
}

int NativeFolderPath(char *, uint32_t) { return 0; }
