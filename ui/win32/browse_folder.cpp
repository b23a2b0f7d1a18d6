// The folder picker, from the shell loaded at run time (only Browse needs it).
#include <windows.h>
#include <shlobj.h>

#include "platform/platform.h"
#include "ui/win32/browse_folder.h"
#include "ui/win32/system_dll.h"

int BrowseForFolder(HWND owner, const char *title, char *out) {
  typedef HRESULT(WINAPI * GetMallocFn)(IMalloc **);
  typedef LPITEMIDLIST(WINAPI * BrowseFn)(BROWSEINFOA *);
  typedef BOOL(WINAPI * PathFromListFn)(LPCITEMIDLIST, LPSTR);
  GetMallocFn getMalloc = (GetMallocFn)SystemFunction("shell32.dll", "SHGetMalloc");
  BrowseFn browse = (BrowseFn)SystemFunction("shell32.dll", "SHBrowseForFolderA");
  PathFromListFn pathFromList = (PathFromListFn)SystemFunction("shell32.dll", "SHGetPathFromIDListA");
  if (!getMalloc || !browse || !pathFromList) return 0;
  IMalloc *allocator;
  if (getMalloc(&allocator) != S_OK) return 0;
  char displayName[MAX_PATH];
  BROWSEINFOA info;
  MemFill(&info, 0, sizeof(info));
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST list = browse(&info);
  int copied = 0;
  if (list) {
    char path[MAX_PATH];
    if (pathFromList(list, path)) {
      TextCopy(out, path);
      copied = 1;
    }
    allocator->Free(list);
  }
  allocator->Release();
  return copied;
}
