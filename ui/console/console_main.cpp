// The Linux self-extractor: the start screen (caption, help or script text, destination
// question), the extraction into the chosen folder, then the setup program of the script.
// Exit status: 0 extracted without an error line; 1 errors were reported; 2 cancelled;
// with a setup program, the status that program exited with.
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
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

void CatchInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a prompt waiting for input is interrupted too
  sigaction(SIGINT, &action, nullptr);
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
      startAtOnce = RunCommentScript(converted);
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
  printf("%s\n", c.caption);
  for (size_t i = strlen(c.caption); i > 0; i--) putchar('=');
  printf("\n%s\n", c.startText);
  if (!isatty(STDIN_FILENO)) return 0;  // scripts get the defaults
  printf("Extract to [%s]: ", c.destination);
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

int Extract() {
  ConsoleState &c = g_console;
  CreateFolderChain(c.destination);
  if (chdir(c.destination) != 0) {
    printf("! \"%s\"\n! %s\n", c.destination, LoadText(TXT_NOT_ACCESSIBLE));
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
  // Only the folder this run created for TempMode is ever removed, never one the user
  // typed or a later Path line chose.
  if (g_launch.tempMode && status >= 0 && strcmp(c.destination, g_launch.tempFolder) == 0) {
    if (chdir("..") == 0) RemoveFolderTree(g_launch.tempFolder);
  }
  return status < 0 ? CONSOLE_EXIT_ERRORS : status;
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
