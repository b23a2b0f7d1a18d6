// The Linux self-extractor: the start screen (caption, help or script text, destination
// question), the extraction into the chosen folder, then the setup program of the script.
// Exit status: 0 extracted without an error line; 1 errors were reported; 2 cancelled;
// with a setup program, the status that program exited with.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/session.h"
#include "platform/platform.h"
#include "ui/app_state.h"
#include "ui/console/console.h"
#include "ui/front.h"
#include "ui/script.h"

namespace {

char modulePath[PATH_MAX];

void OnInterrupt(int) { g_interrupted = 1; }

// Ctrl-C, a kill and a closed terminal are the Cancel button: the engine stops at its next
// check and removes the file it was writing, where the default action would leave it
// half-written. A file-size limit is met as a failed write (EFBIG), which is reported and
// removes the file too, instead of SIGXFSZ ending the program mid-file.
void CatchInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a prompt waiting for input is interrupted too
  static const int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int signalNumber : kCancelSignals) sigaction(signalNumber, &action, nullptr);
  signal(SIGXFSZ, SIG_IGN);
}

// Makes the folder TempMode has just made private and its path absolute. Decrypted files must
// not be readable by other users while the setup program runs, and the folder is removed from
// outside it at the end, where a path relative to the current folder (a relative TMPDIR)
// would name some other folder. A folder that cannot be made so is given up.
void SettleTempFolder() {
  LaunchState &l = g_launch;
  ConsoleState &c = g_console;
  if (!l.tempFolder[0]) return;
  int isDestination = !l.tempFolderFailed && strcmp(c.destination, l.tempFolder) == 0;
  char absolute[LAUNCH_PATH_SIZE];
  char current[PATH_MAX];
  int settled = 1;
  if (l.tempFolder[0] == '/') {
    memcpy(absolute, l.tempFolder, sizeof(absolute));
  } else {
    settled = getcwd(current, sizeof(current)) != nullptr &&
              snprintf(absolute, sizeof(absolute), "%s/%s", current, l.tempFolder) < LAUNCH_PATH_SIZE;
  }
  int folder = settled ? open(absolute, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
  settled = folder >= 0 && fchmod(folder, S_IRWXU) == 0;
  if (folder >= 0) close(folder);
  if (!settled) {
    rmdir(l.tempFolder);  // made a moment ago, still empty
    l.tempFolder[0] = 0;
    if (isDestination) l.tempFolderFailed = 1;
    return;
  }
  memcpy(l.tempFolder, absolute, sizeof(absolute));
  if (isDestination) snprintf(c.destination, sizeof(c.destination), "%s", absolute);
}

// The help text, then the script of the archive comment, which may replace it.
// Returns 1 when the script starts the extraction at once.
int PrepareStart() {
  ConsoleState &c = g_console;
  snprintf(c.caption, sizeof(c.caption), "%s", VSFX_DEFAULT_CAPTION);
  if (!getcwd(c.destination, sizeof(c.destination))) c.destination[0] = 0;
  c.listCleared = 0;
  for (int id = TXT_HELP_FIRST; id <= TXT_HELP_LAST; id++) LogLine("%s", LoadText(id));
  c.listCleared = 0;  // the script's first Text line replaces the help text

  char *comment = nullptr;
  uint32_t length = 0;
  int startAtOnce = 0;
  ReadArchiveComment(modulePath, &comment, &length);
  if (length > 0) {
    char *converted = static_cast<char *>(MemAlloc(3 * length + 1));
    if (converted) {
      ConvertOemToAnsi(comment, converted);
      // A TempMode folder is born private: no other user can look into it, even for the
      // moment before it is settled.
      mode_t savedMask = umask(S_IRWXG | S_IRWXO);
      startAtOnce = RunCommentScript(converted);
      umask(savedMask);
      SettleTempFolder();
      MemFree(converted);
    }
    MemFree(comment);
  }
  c.listCleared = 0;
  return startAtOnce;
}

// Shows the start screen and asks for the destination. 0 to go on, -1 when cancelled.
int AskDestination() {
  ConsoleState &c = g_console;
  char shown[ESCAPED_SIZE(sizeof(c.caption))];
  size_t length = EscapeControls(c.caption, shown, sizeof(shown));
  printf("%s\n", shown);
  for (size_t i = length; i > 0; i--) putchar('=');
  printf("\n%s\n", c.startText);
  if (!isatty(STDIN_FILENO)) return 0;  // scripts get the defaults
  EscapeControls(c.destination, shown, sizeof(shown));
  printf("Extract to [%s]: ", shown);
  char answer[sizeof(c.destination) + 2];
  if (!ReadAnswerLine(answer, sizeof(answer))) {
    putchar('\n');
    return -1;
  }
  if (strlen(answer) >= sizeof(c.destination)) {
    printf("! The folder name is too long.\n");
    return -1;
  }
  if (answer[0]) memcpy(c.destination, answer, strlen(answer) + 1);
  return 0;
}

void ReportNotAccessible(const char *folder) {
  char shown[ESCAPED_SIZE(PATH_MAX)];
  EscapeControls(folder, shown, sizeof(shown));
  printf("! \"%s\"\n! %s\n", shown, LoadText(TXT_NOT_ACCESSIBLE));
}

int Extract() {
  ConsoleState &c = g_console;
  // A TempMode folder that could not be made is not made here either, nor is the current
  // folder taken in its stead.
  if (g_launch.tempFolderFailed) {
    const char *temp = getenv("TMPDIR");
    ReportNotAccessible(c.destination[0] ? c.destination : temp && *temp ? temp : "/tmp");
    return CONSOLE_EXIT_ERRORS;
  }
  CreateFolderChain(c.destination);
  if (chdir(c.destination) != 0) {
    ReportNotAccessible(c.destination);
    return CONSOLE_EXIT_ERRORS;
  }
  c.extracting = 1;
  g_app.busy = 1;
  ExtractArchive(modulePath);
  g_app.busy = 0;
  if (g_app.errorCount > 0) {
    printf("%s\n", LoadText(TXT_ERRORS_ENCOUNTERED));
    return CONSOLE_EXIT_ERRORS;
  }
  if (g_app.stopState != STOP_NONE) return CONSOLE_EXIT_CANCELLED;
  if (!g_launch.setupCommand[0]) return CONSOLE_EXIT_OK;

  int status = RunSetupCommand(g_launch.setupCommand);
  if (status < 0) {
    LogError(LoadText(TXT_CANNOT_START), g_launch.setupCommand);
    return CONSOLE_EXIT_ERRORS;
  }
  // Only the folder this run created for TempMode is ever removed, never one the user
  // typed or a later Path line chose. Its path is absolute (SettleTempFolder).
  if (g_launch.tempMode && g_launch.tempFolder[0] && strcmp(c.destination, g_launch.tempFolder) == 0) {
    if (chdir("/") == 0) RemoveFolderTree(g_launch.tempFolder);
  }
  return status;
}

}  // namespace

int main() {
  // Unbuffered, so that no answer or password lingers in a read-ahead buffer we cannot wipe.
  setvbuf(stdin, nullptr, _IONBF, 0);
  CatchInterrupt();
  ssize_t length = readlink("/proc/self/exe", modulePath, sizeof(modulePath) - 1);
  if (length <= 0) {
    fputs("! Cannot find the program's own file\n", stderr);
    return CONSOLE_EXIT_ERRORS;
  }
  modulePath[length] = 0;

  int startAtOnce = PrepareStart();
  if (!startAtOnce && AskDestination() != 0) return CONSOLE_EXIT_CANCELLED;
  int status = Extract();
  fflush(stdout);
  return status;
}
