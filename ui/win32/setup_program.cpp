// Starting the setup program by its full path, so that only the program meant is run:
// the system's own search would look beside the downloaded program first, where anybody
// may have placed a file of the same name.
#include <windows.h>
#include <shellapi.h>

#include "platform/platform.h"
#include "ui/script.h"
#include "ui/win32/setup_program.h"
#include "ui/win32/system_dll.h"

namespace {
enum { COMMAND_SIZE = LAUNCH_PATH_SIZE, FULL_PATH_SIZE = MAX_PATH * 2 };

// The program name: the first word of the command, or its first quoted part.
void FirstToken(const char *command, char *token) {
  char end = ' ';
  if (*command == '"') {
    end = '"';
    command++;
  }
  while (*command && *command != end && !(end == ' ' && *command == '\t')) *token++ = *command++;
  *token = 0;
}

int HasFolderPart(const char *name) {
  for (; *name; name++) {
    if (*name == '\\' || *name == '/' || *name == ':') return 1;
  }
  return 0;
}

int IsAbsolute(const char *name) {
  return name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':');
}

int HasExtension(const char *name) {
  const char *dot = NULL;
  for (; *name; name++) {
    if (*name == '.') dot = name;
    if (*name == '\\' || *name == '/') dot = NULL;
  }
  return dot != NULL;
}

int IsFile(const char *path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// folder + "\" + name (+ ".exe" when the name has no extension and the first form is missing)
// into out when that file exists.
int FindIn(const char *folder, const char *name, char *out) {
  if (TextLength(folder) + TextLength(name) + 6 >= FULL_PATH_SIZE) return 0;
  out[0] = 0;
  if (folder[0]) {
    TextCopy(out, folder);
    uint32_t length = TextLength(out);
    if (out[length - 1] != '\\') TextAppend(out, "\\");
  }
  TextAppend(out, name);
  if (IsFile(out)) return 1;
  if (HasExtension(name)) return 0;
  TextAppend(out, ".exe");
  return IsFile(out);
}

// A name without a folder is looked for in the destination, then in the system's folders;
// a relative path under the destination; an absolute path as it stands. Never beside the
// downloaded program, never along PATH.
int FindProgram(const char *name, char *out) {
  if (!name[0]) return 0;
  if (IsAbsolute(name)) return FindIn("", name, out);
  char folder[FULL_PATH_SIZE];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
  if (length > 0 && length < MAX_PATH && FindIn(folder, name, out)) return 1;
  if (HasFolderPart(name)) return 0;
  length = GetSystemDirectoryA(folder, MAX_PATH);
  if (length > 0 && length < MAX_PATH && FindIn(folder, name, out)) return 1;
  length = GetWindowsDirectoryA(folder, MAX_PATH);
  return length > 0 && length < MAX_PATH && FindIn(folder, name, out);
}
}  // namespace

HANDLE StartSetupProgram(const char *commandLine) {
  char token[COMMAND_SIZE], program[FULL_PATH_SIZE], command[COMMAND_SIZE];
  FirstToken(commandLine, token);
  if (!FindProgram(token, program)) return NULL;
  TextCopy(command, commandLine);  // the system may write into the command line
  STARTUPINFOA startup;
  MemFill(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started;
  if (!CreateProcessA(program, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &started))
    return NULL;
  CloseHandle(started.hThread);
  return started.hProcess;
}

void DeleteFolderTree(const char *folder) {
  typedef int(WINAPI * FileOperationFn)(SHFILEOPSTRUCTA *);
  FileOperationFn fileOperation = (FileOperationFn)SystemFunction("shell32.dll", "SHFileOperationA");
  if (!fileOperation) return;
  // The full form (no doubled separators) and the second NUL that ends the list of sources.
  char source[MAX_PATH + 2];
  DWORD length = GetFullPathNameA(folder, MAX_PATH, source, NULL);
  if (length == 0 || length >= MAX_PATH) return;
  source[length + 1] = 0;
  SHFILEOPSTRUCTA operation;
  MemFill(&operation, 0, sizeof(operation));
  operation.wFunc = FO_DELETE;
  operation.pFrom = source;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  fileOperation(&operation);
}
