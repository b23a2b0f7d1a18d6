// The places the comment script refers to, as Windows names them, in UTF-8.
#include <windows.h>
#include <sddl.h>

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

// RtlGenRandom: advapi32 is imported already, and the system's random source costs one import.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace {
// 1 when the program runs elevated (started by an administrator with the manifest's
// requireAdministrator, or from an elevated process).
int RunsElevated() {
  HANDLE token;
  // The pseudo handle of the current process, as GetCurrentProcess returns it, without its import.
  if (!OpenProcessToken(reinterpret_cast<HANDLE>(-1), TOKEN_QUERY, &token)) return 0;
  TOKEN_ELEVATION elevation;
  DWORD got = 0;
  int elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &got) &&
                 elevation.TokenIsElevated;
  CloseHandle(token);
  return elevated;
}
}  // namespace

// Eight random hexadecimal digits after the stem. Elevated, the folder gets a descriptor of
// its own, not inherited from the user's Temp: Administrators and SYSTEM have full control,
// everyone else may only read and run, so that a process of the same user that is not
// elevated cannot put another setup program in the place of the one extracted before its
// elevated start.
int CreatePrivateFolder(const char *stem, char *out, uint32_t size) {
  out[0] = 0;
  SECURITY_ATTRIBUTES security = {sizeof(security), NULL, FALSE};
  // The descriptor is made at most once per run and goes with the process: no LocalFree.
  if (RunsElevated() && !ConvertStringSecurityDescriptorToSecurityDescriptorA(
                            "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;GRGX;;;WD)", SDDL_REVISION_1,
                            &security.lpSecurityDescriptor, NULL))
    return -1;
  int result = -1;
  for (int tries = 0; tries < 16; tries++) {
    uint32_t random;
    uint32_t length = TextLength(stem);
    if (!SystemFunction036(&random, sizeof(random)) || length + 9 > size) break;
    TextCopy(out, stem);
    for (int i = 0; i < 8; i++) {
      const char digit = static_cast<char>((random >> (28 - 4 * i)) & 15);
      out[length + i] = static_cast<char>(digit < 10 ? '0' + digit : 'a' - 10 + digit);
    }
    out[length + 8] = 0;
    WCHAR wide[MAX_PATH];
    if (!WidenPath(out, wide)) break;
    if (CreateDirectoryW(wide, &security)) {
      result = 0;
      break;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;  // a name taken: draw another
  }
  return result;
}
