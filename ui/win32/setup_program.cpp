// Starting the setup program by its full path, so that only the program meant is run:
// the system's own search would look beside the downloaded program first, where anybody
// may have placed a file of the same name.
#include <windows.h>
#include <shellapi.h>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "ui/script.h"
#include "ui/win32/setup_program.h"
#include "ui/win32/system_dll.h"

namespace {
// The script keeps the command to LAUNCH_CHARS_MAX UTF-16 units.
enum { COMMAND_UNITS = LAUNCH_CHARS_MAX + 1, FULL_PATH_UNITS = MAX_PATH * 2 };

// The program name: the first word of the command, or its first quoted part.
void FirstToken(const WCHAR *command, WCHAR *token) {
  WCHAR end = L' ';
  if (*command == L'"') {
    end = L'"';
    command++;
  }
  while (*command && *command != end && !(end == L' ' && *command == L'\t')) *token++ = *command++;
  *token = 0;
}

int HasFolderPart(const WCHAR *name) {
  for (; *name; name++) {
    if (*name == L'\\' || *name == L'/' || *name == L':') return 1;
  }
  return 0;
}

int IsAbsolute(const WCHAR *name) {
  return name[0] == L'\\' || name[0] == L'/' || (name[0] && name[1] == L':');
}

int HasExtension(const WCHAR *name) {
  const WCHAR *dot = NULL;
  for (; *name; name++) {
    if (*name == L'.') dot = name;
    if (*name == L'\\' || *name == L'/') dot = NULL;
  }
  return dot != NULL;
}

int IsFile(const WCHAR *path) {
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// folder + "\" + name into out when that file exists; for a plain name without an extension
// also name + ".exe". A path is never completed: "C:\Prog Files\x\setup.exe /q" unquoted names
// C:\Prog, and C:\Prog.exe (a file anybody might have put there) is not what the author meant.
int FindIn(const WCHAR *folder, const WCHAR *name, WCHAR *out) {
  if (WideLength(folder) + WideLength(name) + 6 >= FULL_PATH_UNITS) return 0;
  WCHAR *end = WideCopy(out, folder);
  if (end != out && end[-1] != L'\\') *end++ = L'\\';
  end = WideCopy(end, name);
  if (IsFile(out)) return 1;
  if (HasExtension(name) || HasFolderPart(name)) return 0;
  WideCopy(end, L".exe");
  return IsFile(out);
}

// A name without a folder is looked for in the destination, then in the system's folders;
// a relative path under the destination; an absolute path as it stands. Never beside the
// downloaded program, never along PATH.
int FindProgram(const WCHAR *name, WCHAR *out) {
  if (!name[0]) return 0;
  if (IsAbsolute(name)) return FindIn(L"", name, out);
  WCHAR folder[FULL_PATH_UNITS];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
  if (length > 0 && length < MAX_PATH && FindIn(folder, name, out)) return 1;
  if (HasFolderPart(name)) return 0;
  length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length > 0 && length < MAX_PATH && FindIn(folder, name, out)) return 1;
  length = GetWindowsDirectoryW(folder, MAX_PATH);
  return length > 0 && length < MAX_PATH && FindIn(folder, name, out);
}
}  // namespace

HANDLE StartSetupProgram(const char *commandLine) {
  // The system may write into the command line, so it gets a copy of its own.
  WCHAR command[COMMAND_UNITS], token[COMMAND_UNITS], program[FULL_PATH_UNITS];
  WidenText(commandLine, command, COMMAND_UNITS);
  FirstToken(command, token);
  if (!FindProgram(token, program)) return NULL;
  STARTUPINFOW startup;
  MemFill(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started;
  if (!CreateProcessW(program, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &started))
    return NULL;
  CloseHandle(started.hThread);
  return started.hProcess;
}

void DeleteFolderTree(const WCHAR *folder) {
  typedef int(WINAPI * FileOperationFn)(SHFILEOPSTRUCTW *);
  FileOperationFn fileOperation = (FileOperationFn)SystemFunction("shell32.dll", "SHFileOperationW");
  if (!fileOperation) return;
  // The full form (no doubled separators) and the second NUL that ends the list of sources.
  WCHAR source[MAX_PATH + 2];
  DWORD length = GetFullPathNameW(folder, MAX_PATH, source, NULL);
  if (length == 0 || length >= MAX_PATH) return;
  source[length + 1] = 0;
  SHFILEOPSTRUCTW operation;
  MemFill(&operation, 0, sizeof(operation));
  operation.wFunc = FO_DELETE;
  operation.pFrom = source;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  fileOperation(&operation);
}
