// The folder picker, from the shell loaded at run time (only Browse needs it).
#include <windows.h>
#include <shlobj.h>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "ui/win32/browse_folder.h"
#include "ui/win32/system_dll.h"

int BrowseForFolder(HWND owner, const char *title, WCHAR *out) {
  typedef HRESULT(WINAPI * GetMallocFn)(IMalloc **);
  typedef LPITEMIDLIST(WINAPI * BrowseFn)(BROWSEINFOW *);
  typedef BOOL(WINAPI * PathFromListFn)(LPCITEMIDLIST, LPWSTR);
  // The shell functions are looked up at run time; if any one is missing, or the allocator cannot
  // be had, the result is 0 with out untouched.
  GetMallocFn getMalloc = (GetMallocFn)SystemFunction("shell32.dll", "SHGetMalloc");
  BrowseFn browse = (BrowseFn)SystemFunction("shell32.dll", "SHBrowseForFolderW");
  PathFromListFn pathFromList = (PathFromListFn)SystemFunction("shell32.dll", "SHGetPathFromIDListW");
  if (!getMalloc || !browse || !pathFromList) return 0;
  IMalloc *allocator;
  if (getMalloc(&allocator) != S_OK) return 0;
  WCHAR displayName[MAX_PATH], wideTitle[MAX_PATH];
  WidenText(title, wideTitle, MAX_PATH);
  BROWSEINFOW info;
  MemFill(&info, 0, sizeof(info));
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = wideTitle;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  // Null when the user cancels; the returned list is freed through the shell allocator, which is
  // why the allocator is taken before the picker opens.
  LPITEMIDLIST list = browse(&info);
  int copied = 0;
  if (list) {
    WCHAR path[MAX_PATH];
    // An item with no file-system path gives 0; the path lands in a local buffer first, so out
    // changes only when a folder was really chosen.
    if (pathFromList(list, path)) {
      WideCopy(out, path);
      copied = 1;
    }
    allocator->Free(list);
  }
  allocator->Release();
  return copied;
}
