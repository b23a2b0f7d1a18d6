// Start-up and the start dialog: pick the destination, run the extraction, report errors,
// start the setup program.
#include <windows.h>

#include "core/app_state.h"
#include "core/front.h"
#include "engine/run.h"
#include "engine/setup_files.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "ui/resources/resource_ids.h"
#include "ui/script.h"
#include "ui/win32/app_main.h"
#include "ui/win32/browse_folder.h"
#include "ui/win32/command_line.h"
#include "ui/win32/dialog_text.h"
#include "ui/win32/progress_bar.h"
#include "ui/win32/setup_program.h"
#include "ui/win32/system_dll.h"
#include "ui/win32/win32_front.h"

namespace {
enum { EXIT_EXTRACTED = 0, EXIT_ERRORS = 1, EXIT_CANCELLED = 2 };
enum { END_CLOSED = 0, END_DONE = 1 };
enum { INPUT_IDLE_WAIT_MS = 1000 };
// A path of up to MAX_PATH - 1 UTF-16 units takes at most three UTF-8 bytes for each.
enum { PATH_BYTES = 3 * (MAX_PATH - 1) + 1 };

char modulePath[PATH_BYTES];
// The run's record and options: one per process, since the program extracts at most once per
// start. Static: the program has no C run-time, and its stack is not the place for the run's
// 90 KB (the decoder's window, the entry block); zero at start, it adds nothing to the file.
// The Windows program asks no option of a run but the setup command's files to count.
ArchiveRun run;
RunOptions runOptions;
HICON appIcon;
int exitStatus;  // set before the dialog starts: a zero-filled static costs no file bytes
int dialogEnded;

#if defined(__x86_64__)
// The 64-bit program reaches everything relative to the instruction, so its image would need
// no base relocation at all and the linker would write no table; Windows places an image at a
// random base only when it can relocate it. This one absolute address keeps a table there.
__attribute__((used)) const void *const relocatedAddress = &exitStatus;
#endif

int SameWideText(const WCHAR *a, const WCHAR *b) {
  while (*a && *a == *b) {
    a++;
    b++;
  }
  return *a == *b;
}

// A dialog that has ended is never shown: a start at once that ends inside the dialog's
// initialisation leaves nothing on the screen, not even for a moment.
void EndStartDialog(HWND dialog, int code) {
  dialogEnded = 1;
  EndDialog(dialog, code);
}

// The switches come after the script and win over it. A /D folder replaces what Path or
// TempMode chose; the empty folder TempMode made for itself is removed again, and forgotten,
// so that the folder given is never deleted after the setup program. Returns 1 when the
// extraction is to start at once.
int ApplySwitches(HWND dialog) {
  const CommandLine &c = g_commandLine;
  if (c.destination[0]) {
    SetItemText(dialog, IDC_DESTINATION, c.destination);
    g_launch.tempFolderFailed = 0;
    WCHAR tempFolder[MAX_PATH];
    if (g_launch.tempFolder[0] && WidenPath(g_launch.tempFolder, tempFolder))
      RemoveDirectoryW(tempFolder);
    g_launch.tempFolder[0] = 0;
  }
  // No one is there to answer under /S: an existing file is replaced, as an unattended
  // install or upgrade expects (keeping the old version and reporting success would be worse).
  if (c.overwrite | c.silent) g_app.replaceWithoutPrompt = 1;
  return c.silent;
}

void InitStartDialog(HWND dialog) {
  g_app.mainDialog = dialog;
  if (appIcon) SendMessageW(dialog, WM_SETICON, ICON_BIG, (LPARAM)appIcon);
  WCHAR folder[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH) folder[0] = 0;
  SetItemText(dialog, IDC_DESTINATION, folder);
  for (int id = TXT_HELP_FIRST; id <= TXT_HELP_LAST; id++) LogLine("%s", LoadText(id));
  ResetProgressList();  // the script's first Text line replaces the help text
  int startAtOnce = RunArchiveScript(&run, modulePath);
  startAtOnce |= ApplySwitches(dialog);
  ResetProgressList();
  // Runs the whole extraction, nested in the dialog's initialisation: a silent start shows
  // the dialog only when it stays open for its errors, and /S never shows it.
  if (startAtOnce) SendMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// The destination's missing folders are made from the top down; failures show when the
// folder is entered.
void TryCreateDestination(WCHAR *path) {
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return;
  for (WCHAR *p = path; *p; p++) {
    if (*p != L'\\') continue;
    *p = 0;
    CreateDirectoryW(path, NULL);
    *p = L'\\';
  }
  CreateDirectoryW(path, NULL);
}

// Starts the script's setup program. In TempMode the program is waited for and the temp
// folder this run created is removed, but only when the extraction went there: a folder the
// user typed or a later Path line chose is never deleted. Under /S it is waited for too, and
// a code other than 0 is the program's own (3010: reboot needed), since an unattended install
// knows the outcome only by the status. A program that cannot be started is said so, also
// after a silent start: the run did not do what the archive was made for.
void RunSetup(HWND dialog, const WCHAR *destination) {
  // A file the command names that this run did not write (kept, skipped, refused) is not the
  // archive's: the old setup.exe beside the download is never started in the new one's place.
  const int notExtracted = SetupFileNotExtracted(&run);
  HANDLE process = notExtracted ? NULL : StartSetupProgram(g_launch.setupCommand);
  if (!process) {
    exitStatus = EXIT_ERRORS;
    char message[1024];
    FormatInto(message, sizeof(message), LoadText(notExtracted ? TXT_SETUP_NOT_EXTRACTED : TXT_CANNOT_START),
               g_launch.setupCommand);
    ShowMessage(dialog, message, LoadText(TXT_ERROR), MB_ICONWARNING);
    return;
  }
  WaitForInputIdle(process, INPUT_IDLE_WAIT_MS);
  if (g_launch.tempMode | g_commandLine.silent) {
    WaitForSingleObject(process, INFINITE);
    DWORD code = EXIT_EXTRACTED;
    if (GetExitCodeProcess(process, &code) && code != EXIT_EXTRACTED) exitStatus = (int)code;
  }
  CloseHandle(process);
  // Only the folder this run made is removed, named exactly as it was made.
  WCHAR tempFolder[MAX_PATH];
  if (g_launch.tempMode && g_launch.tempFolder[0] && WidenPath(g_launch.tempFolder, tempFolder) &&
      SameWideText(destination, tempFolder)) {
    SetCurrentDirectoryW(L"..");
    DeleteFolderTree(tempFolder);
  }
}

void Extract(HWND dialog) {
  if (g_app.busy) return;  // one extraction at a time, and only one per start
  // One unit more than a path may have, to tell a folder too long to enter from one that fits.
  WCHAR destination[MAX_PATH + 1];
  int length = GetItemText(dialog, IDC_DESTINATION, destination, MAX_PATH + 1);
  if (g_app.errorsReported) {
    EndStartDialog(dialog, END_DONE);
    return;
  }
  SendItemMessage(dialog, IDC_PROGRESS_LIST, LB_RESETCONTENT, 0, 0);
  // A TempMode folder that could not be made is not made here either, nor is another folder
  // taken in its stead; a folder longer than a path may be is not entered in a shortened form.
  int entered = !g_launch.tempFolderFailed && length < MAX_PATH;
  if (entered) {
    TryCreateDestination(destination);
    entered = SetCurrentDirectoryW(destination) != 0;
  }
  if (!entered) {
    char name[PATH_BYTES], message[1024];
    NarrowText(destination, -1, name, sizeof(name));
    FormatInto(message, sizeof(message), "\"%s\"\n%s", name, LoadText(TXT_NOT_ACCESSIBLE));
    ShowMessage(dialog, message, LoadText(TXT_ERROR), MB_ICONWARNING);
    exitStatus = EXIT_ERRORS;
    EndStartDialog(dialog, END_CLOSED);
    return;
  }
  g_app.busy = 1;
  EnableWindow(GetDlgItem(dialog, IDC_BROWSE), FALSE);
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  StartProgressBar(dialog, &run.progress);
  runOptions.setupCommand = g_launch.setupCommand;
  const RunOutcome outcome = ExtractArchive(&run, modulePath, &runOptions);
  ShowHeldLines();
  EndProgressBar(dialog, g_app.stopState == STOP_NONE);
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);  // Browse stays off: there is no second run
  g_app.busy = 0;
  if (outcome == RUN_ERRORS) {
    g_app.errorsReported = 1;
    exitStatus = EXIT_ERRORS;
    if (g_commandLine.silent) {  // the errors are told by the exit status alone
      EndStartDialog(dialog, END_DONE);
      return;
    }
    ShowItemText(dialog, IDOK, LoadText(TXT_CLOSE));
    ShowMessage(dialog, LoadText(TXT_ERRORS_ENCOUNTERED), LoadText(TXT_ERROR), MB_ICONWARNING);
    return;
  }
  exitStatus = outcome == RUN_DONE ? EXIT_EXTRACTED : EXIT_CANCELLED;
  if (g_launch.setupCommand[0] && outcome == RUN_DONE) RunSetup(dialog, destination);
  EndStartDialog(dialog, END_DONE);
}

// Stops a running extraction (it ends the dialog when it returns), or closes the dialog.
// With errors already logged the dialog stays, to show them once the engine has stopped.
void Cancel(HWND dialog) {
  if (g_app.busy) {
    g_app.stopState = STOP_REQUESTED;
    if (g_app.errorCount != 0) return;
  }
  g_app.stopState = STOP_CLOSING;
  EndStartDialog(dialog, END_CLOSED);
}

void Browse(HWND dialog) {
  WCHAR folder[MAX_PATH];
  if (BrowseForFolder(dialog, LoadText(TXT_SELECT_FOLDER), folder))
    SetItemText(dialog, IDC_DESTINATION, folder);
}

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitStartDialog(dialog);
    return TRUE;
  }
  if (message == WM_WINDOWPOSCHANGING && dialogEnded) {
    ((WINDOWPOS *)lParam)->flags &= ~SWP_SHOWWINDOW;
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      Extract(dialog);
      return TRUE;
    case IDCANCEL:
      Cancel(dialog);
      return TRUE;
    case IDC_BROWSE:
      Browse(dialog);
      return TRUE;
  }
  return FALSE;
}
}  // namespace

int AppMain() {
  RestrictDllSearch();  // first of all, before any DLL is loaded on demand
  HINSTANCE instance = GetModuleHandleW(NULL);
  g_app.instance = instance;
  ReadCommandLine(GetCommandLineW());
  if (RefuseCommandLine()) return EXIT_CANCELLED;
  // A shared icon: the system releases it with the program, and it is never destroyed here.
  appIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
  // A path cut short would name another file: then the program finds no archive of its own.
  WCHAR module[MAX_PATH];
  DWORD length = GetModuleFileNameW(NULL, module, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || !NarrowText(module, (int)length, modulePath, PATH_BYTES))
    modulePath[0] = 0;
  exitStatus = EXIT_CANCELLED;  // until an Extract command says otherwise
  LoadProgressBarClass();
  // The dialogs are Unicode windows, so that their edits keep every character typed or set.
  DialogBoxParamW(instance, L"STARTDLG", NULL, StartDialogProc, 0);
  g_app.stopState = STOP_CLOSING;
  return exitStatus;
}
