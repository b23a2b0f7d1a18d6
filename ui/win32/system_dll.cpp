// Loading system DLLs so that a DLL planted beside the downloaded program, or in the current
// folder, is never picked up: neither the DLL asked for nor any DLL it loads in turn.
#include <windows.h>

#include "platform/win32/wide_text.h"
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
  // Wide, as the setup program's search of the system folder: the A forms would be imports of
  // their own.
  WCHAR file[MAX_PATH];
  if (!WidenPath(dll, file)) return NULL;
  HMODULE module = LoadLibraryExW(file, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    // Systems without the search flags: the full path, with the DLL's own folder searched
    // first for what it loads. Room for a folder and a name of MAX_PATH each: a path too
    // long to load fails to load, it is never cut.
    WCHAR path[MAX_PATH * 2];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return NULL;
    path[length] = L'\\';
    WideCopy(path + length + 1, file);
    module = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return NULL;
  }
  return (void *)GetProcAddress(module, name);
}
