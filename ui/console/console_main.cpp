// The Linux self-extractor: the options, the start screen (caption, help or script text,
// destination question), the extraction into the chosen folder, then the setup program of the
// script; or, with --list and --check, a run that only reads the archive.
// Exit status: 0 extracted without an error line; 1 errors were reported; 2 cancelled;
// with a setup program, the status that program exited with.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/app_state.h"
#include "core/front.h"
#include "core/version.h"
#include "engine/run.h"
#include "engine/setup_files.h"
#include "platform/platform.h"
#include "ui/console/console.h"
#include "ui/resources/texts.h"
#include "ui/script.h"

namespace {

char modulePath[PATH_MAX];
// The run's record and the options the command line gives it: one per process, since the
// program runs the engine once per start (after the script's reading). Static, as in the
// Windows program: the run's 90 KB (the decoder's window, the entry block) are no stack's.
ArchiveRun run;
RunOptions runOptions;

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

// What a console user needs to know at the question; the script's Text lines replace it.
const char *const kHelpText[] = {
    "Press Enter to extract into the folder shown in brackets.",
    "To choose another folder, type its path and press Enter: a relative path is taken",
    "from the current folder, ~ stands for your home folder, and a folder that does not",
    "exist is created.",
    "Press Ctrl-C (or Ctrl-D at the question) to cancel.",
    "Run with --help to see the options.",
};

// The help text, then the script of the archive comment, which may replace it.
// Returns 1 when the script starts the extraction at once.
int PrepareStart() {
  ConsoleState &c = g_console;
  snprintf(c.caption, sizeof(c.caption), "%s", VSFX_DEFAULT_CAPTION);
  if (!getcwd(c.destination, sizeof(c.destination))) c.destination[0] = 0;
  c.listCleared = 0;
  for (const char *line : kHelpText) LogLine("%s", line);
  c.listCleared = 0;  // the script's first Text line replaces the help text

  // A TempMode folder is born private: no other user can look into it, even for the moment
  // before it is settled.
  mode_t savedMask = umask(S_IRWXG | S_IRWXO);
  int startAtOnce = RunArchiveScript(&run, modulePath);
  umask(savedMask);
  SettleTempFolder();
  c.listCleared = 0;
  return startAtOnce;
}

void ShowStartScreen() {
  ConsoleState &c = g_console;
  char shown[ESCAPED_SIZE(sizeof(c.caption))];
  EscapeControls(c.caption, shown, sizeof(shown));
  printf("%s\n", shown);
  // One '=' for each column the heading takes on the terminal.
  for (size_t i = DisplayColumns(shown); i > 0; i--) putchar('=');
  printf("\n%s\n", c.startText);
}

// "~" and "~/x" stand for the home folder, as in a shell. 0, or -1 when the result does not
// fit or there is no home folder to stand for.
int ExpandHome(const char *path, char *out, size_t size) {
  if (path[0] == '~' && (path[1] == 0 || path[1] == '/')) {
    const char *home = getenv("HOME");
    if (!home || !*home) return -1;
    return snprintf(out, size, "%s%s", home, path + 1) < static_cast<int>(size) ? 0 : -1;
  }
  return snprintf(out, size, "%s", path) < static_cast<int>(size) ? 0 : -1;
}

// Makes the folder if it is missing and tells why it cannot take the files; null when it can.
const char *DestinationProblem(const char *folder) {
  int made = CreateFolderPath(folder);
  struct stat st;
  if (stat(folder, &st) != 0) {
    int reason = made ? made : errno;
    if (reason == EACCES) return "no permission to create it";
    if (reason == ENOTDIR) return "not a folder (a part of the path is a file)";
    static char cannot[128];
    snprintf(cannot, sizeof(cannot), "it cannot be created (%s)", strerror(reason));
    return cannot;
  }
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (access(folder, W_OK | X_OK) != 0) return "no permission to write there";
  return nullptr;
}

// Shows the start screen and asks for the destination until it names a usable folder.
// 0 to go on, -1 when cancelled.
int AskDestination() {
  ConsoleState &c = g_console;
  int terminal = isatty(STDIN_FILENO);
  if (!g_options.quiet || terminal) ShowStartScreen();  // a question needs its context
  if (!terminal) return 0;  // scripts get the defaults
  char shown[ESCAPED_SIZE(PATH_MAX)];
  for (;;) {
    EscapeControls(c.destination, shown, sizeof(shown));
    printf("Extract to [%s]: ", shown);
    char answer[PATH_MAX];
    if (!ReadAnswerLine(answer, sizeof(answer))) {
      putchar('\n');
      return -1;
    }
    char chosen[sizeof(c.destination)];
    const char *problem = nullptr;
    if (ExpandHome(answer[0] ? answer : c.destination, chosen, sizeof(chosen)) != 0)
      problem = answer[0] == '~' && !getenv("HOME") ? "there is no home folder" : "the path is too long";
    else
      problem = DestinationProblem(chosen);
    if (!problem) {
      memcpy(c.destination, chosen, sizeof(chosen));
      return 0;
    }
    EscapeControls(answer[0] ? answer : c.destination, shown, sizeof(shown));
    char line[sizeof(shown) + 256];
    snprintf(line, sizeof(line), "! %s: %s. Please choose another folder.", shown, problem);
    PrintErrorLine(line);
  }
}

// The folder and the program's text, each an error line, as the Windows program's box says it.
void ReportNotAccessible(const char *folder) {
  LogError("\"%s\"", folder);
  LogError("%s", LoadText(TXT_NOT_ACCESSIBLE));
}

// Makes the destination where it is missing and enters it. One that cannot be made or entered
// is told in one line with the system's reason, before any entry is tried (each would fail
// alike). 0, or -1 when reported.
int EnterDestination(const char *folder) {
  int error = CreateFolderPath(folder);
  if (error != 0) {
    errno = error;
    LogCannot(TXT_CANNOT_CREATE_FOLDER, folder);
    return -1;
  }
  if (chdir(folder) != 0) {
    char reason[256];
    SystemReason(reason, sizeof(reason));
    LogError("Cannot enter folder %s: %s", folder, reason);
    return -1;
  }
  return 0;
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
  if (EnterDestination(c.destination) != 0) return CONSOLE_EXIT_ERRORS;
  // The folder as the system names it: a relative or "~" answer is easy to misread.
  char absolute[PATH_MAX];
  if (!g_options.quiet && getcwd(absolute, sizeof(absolute))) {
    char shown[ESCAPED_SIZE(PATH_MAX)];
    EscapeControls(absolute, shown, sizeof(shown));
    printf("Destination: %s\n", shown);
  }
  c.extracting = 1;
  g_app.busy = 1;
  ProgressStart(&run.progress);
  const RunOutcome outcome = ExtractArchive(&run, modulePath, &runOptions);
  ProgressEnd();
  g_app.busy = 0;
  if (outcome == RUN_ERRORS) {
    PrintErrorLine(LoadText(TXT_ERRORS_ENCOUNTERED));
    return CONSOLE_EXIT_ERRORS;
  }
  if (outcome == RUN_STOPPED) return CONSOLE_EXIT_CANCELLED;
  if (!g_launch.setupCommand[0]) return CONSOLE_EXIT_OK;
  if (g_options.noexec) {
    char shown[ESCAPED_SIZE(LAUNCH_PATH_SIZE)];
    EscapeControls(g_launch.setupCommand, shown, sizeof(shown));
    // TempMode's folder is kept too: without its setup program it is all there is.
    if (!g_options.quiet) printf("Not run (--noexec): %s\n", shown);
    return CONSOLE_EXIT_OK;
  }

  // A file the command names that this run did not write (kept, skipped, refused) is not the
  // archive's: the old setup.exe beside the download is never started in the new one's place.
  // TempMode's folder is kept, as for a program that cannot be started.
  if (SetupFileNotExtracted(&run)) {
    LogTextError(TXT_SETUP_NOT_EXTRACTED, g_launch.setupCommand);
    return CONSOLE_EXIT_ERRORS;
  }
  int status = RunSetupCommand(g_launch.setupCommand, g_options.setupArguments,
                               g_options.setupArgumentCount);
  if (status < 0) {
    LogCannot(TXT_CANNOT_START, g_launch.setupCommand);
    return CONSOLE_EXIT_ERRORS;
  }
  // Only the folder this run created for TempMode is ever removed, never one the user
  // typed or a later Path line chose. Its path is absolute (SettleTempFolder).
  if (g_launch.tempMode && g_launch.tempFolder[0] && strcmp(c.destination, g_launch.tempFolder) == 0) {
    if (chdir("/") == 0) RemoveFolderTree(g_launch.tempFolder);
  }
  return status;
}

// The bits come from the archive and are given exactly, as an archiver on Unix recorded them
// (the umask applies to entries from other systems).
void ApplyUnixMode(const char *path, uint32_t mode) { chmod(path, static_cast<mode_t>(mode & 0777)); }

// The engine has checked that the target stays inside the destination. A file or link the
// user agreed to replace is replaced in one step: the link is made beside it ("~vsfx<n>.tmp")
// and renamed over the name itself, never followed; anything else at the path stays.
int MakeLink(const char *target, const char *path) {
  if (symlink(target, path) == 0) return 0;
  struct stat st;
  if (errno != EEXIST || lstat(path, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
    return -1;
  const char *slash = strrchr(path, '/');
  int folderLength = slash ? static_cast<int>(slash - path + 1) : 0;
  for (int n = 0; n < 100; n++) {
    char aside[PATH_MAX];
    if (snprintf(aside, sizeof(aside), "%.*s~vsfx%d.tmp", folderLength, path, n) >=
        static_cast<int>(sizeof(aside)))
      return -1;
    if (symlink(target, aside) != 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (rename(aside, path) == 0) return 0;
    unlink(aside);
    return -1;
  }
  return -1;
}

// --list and --check: the archive is only read; no script runs, no folder is made.
int ReadOnly() {
  g_console.extracting = 1;
  RunOutcome outcome;
  if (g_options.list) {
    runOptions.listEntry = ListEntry;
    outcome = ExtractArchive(&run, modulePath, &runOptions);
    if (outcome != RUN_ERRORS) ListTotal();
  } else {
    runOptions.checkOnly = 1;
    g_console.checking = 1;
    ProgressStart(&run.progress);
    outcome = ExtractArchive(&run, modulePath, &runOptions);
    ProgressEnd();
  }
  fflush(stdout);
  if (outcome == RUN_ERRORS) {
    PrintErrorLine(LoadText(TXT_ERRORS_ENCOUNTERED));
    return CONSOLE_EXIT_ERRORS;
  }
  if (outcome == RUN_STOPPED) return CONSOLE_EXIT_CANCELLED;
  if (g_options.check && !g_options.quiet) printf("No errors: every entry is intact.\n");
  return CONSOLE_EXIT_OK;
}

// --target replaces the destination of the script and the question. A folder TempMode made
// for this run is not used and goes (it is still empty).
int UseTarget() {
  ConsoleState &c = g_console;
  LaunchState &l = g_launch;
  char chosen[sizeof(c.destination)];
  if (ExpandHome(g_options.target, chosen, sizeof(chosen)) != 0) {
    ReportNotAccessible(g_options.target);
    return -1;
  }
  memcpy(c.destination, chosen, sizeof(chosen));
  if (l.tempFolder[0]) rmdir(l.tempFolder);
  l.tempFolder[0] = 0;
  l.tempFolderFailed = 0;
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Unbuffered, so that no answer or password lingers in a read-ahead buffer we cannot wipe.
  setvbuf(stdin, nullptr, _IONBF, 0);
  if (ParseOptions(argc, argv) != 0) return CONSOLE_EXIT_CANCELLED;
  if (g_options.help) {
    PrintUsage(stdout, argc > 0 && argv[0] ? argv[0] : "vsfx");
    return CONSOLE_EXIT_OK;
  }
  if (g_options.version) {
    printf("vsfx %s\n", VSFX_VERSION);
    return CONSOLE_EXIT_OK;
  }
  CatchInterrupt();
  ssize_t length = readlink("/proc/self/exe", modulePath, sizeof(modulePath) - 1);
  if (length <= 0) {
    fprintf(stderr, "! Cannot find the program's own file: %s\n", strerror(errno));
    return CONSOLE_EXIT_ERRORS;
  }
  modulePath[length] = 0;
  // A mistyped password is typed again; the Windows program keeps its single question.
  runOptions.passwordTries = 3;
  if (g_options.list || g_options.check) return ReadOnly();

  if (g_options.overwrite) g_app.replaceWithoutPrompt = 1;
  runOptions.applyUnixMode = ApplyUnixMode;
  runOptions.makeLink = MakeLink;
  runOptions.setupCommand = g_launch.setupCommand;
  int startAtOnce = PrepareStart();
  if (g_options.target) {
    if (UseTarget() != 0) return CONSOLE_EXIT_ERRORS;
    if (!startAtOnce && !g_options.quiet) ShowStartScreen();
    startAtOnce = 1;
  }
  if (!startAtOnce && AskDestination() != 0) return CONSOLE_EXIT_CANCELLED;
  int status = Extract();
  fflush(stdout);
  return status;
}
