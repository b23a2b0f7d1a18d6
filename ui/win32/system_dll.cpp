// Loading system DLLs so that a DLL planted beside the downloaded program, or in the current
// folder, is never picked up: neither the DLL asked for nor any DLL it loads in turn.
#include <windows.h>

#include "ui/win32/system_dll.h"

void RestrictDllSearch() {
  SetDllDirectoryA("");  // takes the current folder out of the search
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  SetDefaultDllDirectoriesFn setDefault =
      (SetDefaultDllDirectoriesFn)(void *)GetProcAddress(kernel, "SetDefaultDllDirectories");
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void *SystemFunction(const char *dll, const char *name) {
  HMODULE module = LoadLibraryExA(dll, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    // Systems without the search flags: the full path, with the DLL's own folder searched
    // first for what it loads.
    char path[MAX_PATH + 16];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return NULL;
    lstrcatA(path, "\\");
    lstrcatA(path, dll);
    module = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return NULL;
  }
  return (void *)GetProcAddress(module, name);
}
