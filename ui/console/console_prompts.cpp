// The console's questions: replace an existing file, and the password of an encrypted entry.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "core/app_state.h"
#include "core/front.h"
#include "core/zip_records.h"
#include "platform/platform.h"
#include "platform/posix/dos_time.h"
#include "ui/console/console.h"

namespace {

// Sizes are shown as the dialog shows them: digits grouped by threes.
void FormatSize(uint64_t value, char *out, size_t size) {
  char digits[24];
  snprintf(digits, sizeof(digits), "%llu", static_cast<unsigned long long>(value));
  size_t length = strlen(digits), at = 0;
  for (size_t i = 0; i < length && at + 2 < size; i++) {
    if (i > 0 && (length - i) % 3 == 0) out[at++] = ',';
    out[at++] = digits[i];
  }
  out[at] = 0;
}

// "<size> bytes, modified on <date> <time>"; the size part is left out for a folder.
void DescribeFile(char *out, size_t size, int showSize, uint64_t bytes, const struct tm &when) {
  char number[32] = "";
  if (showSize) FormatSize(bytes, number, sizeof(number));
  char date[64];
  strftime(date, sizeof(date), "%Y-%m-%d %H:%M", &when);
  if (showSize)
    snprintf(out, size, "%s %s, %s %s", number, LoadText(TXT_BYTES), LoadText(TXT_MODIFIED_ON), date);
  else
    snprintf(out, size, "%s %s", LoadText(TXT_MODIFIED_ON), date);
}

void Cancel(char *answer) {
  *answer = 'C';
  g_app.stopState = STOP_REQUESTED;
}

// End of input or Ctrl-C at a question: Cancel, on a line of its own.
void CancelAtEnd(char *answer) {
  fputc('\n', stdout);
  Cancel(answer);
}

// The end of input with no terminal to ask: the run ends at this file (cancelled), and says
// how a script gets past it.
void CancelWithoutAnswer(char *answer, const char *name) {
  CancelAtEnd(answer);
  if (g_interrupted || isatty(STDIN_FILENO)) return;
  char shown[ESCAPED_SIZE(ENTRY_NAME_SIZE)];
  EscapeControls(name, shown, sizeof(shown));
  char line[sizeof(shown) + 96];
  snprintf(line, sizeof(line), "! %s exists: pass --overwrite to replace it, or run on a terminal to be asked",
           shown);
  PrintErrorLine(line);
}

void ShowReplaceQuestion(const char *name, uint64_t newSize, uint32_t newTime) {
  char shown[ESCAPED_SIZE(ENTRY_NAME_SIZE)];
  EscapeControls(name, shown, sizeof(shown));
  printf("\nThe following file already exists\n  %s\n", shown);
  struct stat st;
  int isFolder = 0;
  if (stat(name, &st) == 0) {
    isFolder = S_ISDIR(st.st_mode);
    struct tm when;
    localtime_r(&st.st_mtime, &when);
    char line[256];
    DescribeFile(line, sizeof(line), !isFolder, static_cast<uint64_t>(st.st_size), when);
    printf("Would you like to replace the existing file\n  %s\n", line);
  }
  // The archive's DOS time is local time already: shown as stored.
  uint16_t date = static_cast<uint16_t>(newTime >> 16), time = static_cast<uint16_t>(newTime);
  struct tm when;
  DosTimeToTm(date, time, &when);
  char line[256];
  DescribeFile(line, sizeof(line), !isFolder || newSize != 0, newSize, when);
  printf("with this one ?\n  %s\n", line);
}

}  // namespace

void PromptReplace(char *answer, char *name, uint64_t newSize, uint32_t newTime) {
  if (g_app.replaceWithoutPrompt) {
    *answer = 'Y';
    return;
  }
  if (g_app.skipAll) {
    *answer = 'N';
    return;
  }
  ProgressClear();
  ShowReplaceQuestion(name, newSize, newTime);
  for (;;) {
    printf("[y]es, yes to [a]ll, [r]ename, [n]o, no to a[l]l, [c]ancel: ");
    char line[ENTRY_NAME_SIZE + 2];
    if (!ReadAnswerLine(line, sizeof(line))) return CancelWithoutAnswer(answer, name);
    switch (line[0]) {
      case 'y': case 'Y': *answer = 'Y'; return;
      case 'a': case 'A': *answer = 'A'; return;
      case 'n': case 'N': *answer = 'N'; return;
      case 'l': case 'L': *answer = 'N'; g_app.skipAll = 1; return;
      case 'c': case 'C': return Cancel(answer);
      case 'r': case 'R': {
        char shown[ESCAPED_SIZE(ENTRY_NAME_SIZE)];
        EscapeControls(name, shown, sizeof(shown));
        printf("Rename file\n  %s\nto: ", shown);
        if (!ReadAnswerLine(line, sizeof(line))) return CancelAtEnd(answer);
        if (line[0] == 0) {
          printf("No name was given.\n");
          continue;
        }
        if (strlen(line) > ENTRY_NAME_SIZE - 1) {
          printf("The name is longer than %d characters.\n", ENTRY_NAME_SIZE - 1);
          continue;
        }
        memcpy(name, line, strlen(line) + 1);
        *answer = 'R';
        return;
      }
      default:
        printf("Please answer y, a, r, n, l or c.\n");
        continue;
    }
  }
}

// Reads the password from the terminal without echo, or as one line from standard input
// when that is not a terminal. End of input or Ctrl-C is the Cancel button of the run: it
// stops the extraction, and no wrong password is reported for it. An empty line is a password
// of nothing. A password longer than the 80 characters the archive code keeps is refused
// rather than cut.
int PromptPassword(char *password, const char *name, int attempt, int attempts) {
  password[0] = 0;
  int terminal = isatty(STDIN_FILENO);
  char shown[ESCAPED_SIZE(ENTRY_NAME_SIZE)];
  EscapeControls(name, shown, sizeof(shown));
  ProgressClear();
  if (attempt > 0) printf("Wrong password, try again (%d of %d).\n", attempt + 1, attempts);
  for (;;) {
    // Echo goes off before the prompt appears, so nothing typed after it is ever shown.
    struct termios saved;
    int echoOff = terminal && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (echoOff) {
      struct termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    printf("Password for %s: ", shown);
    fflush(stdout);
    char line[PASSWORD_SIZE + 2];
    int got = ReadAnswerLine(line, sizeof(line));
    if (echoOff) {
      tcsetattr(STDIN_FILENO, TCSANOW, &saved);
      fputc('\n', stdout);
    }
    if (!got) {
      memset(line, 0, sizeof(line));
      if (!echoOff) fputc('\n', stdout);  // nothing ended the prompt's line
      g_app.stopState = STOP_REQUESTED;
      return 0;
    }
    size_t length = strlen(line);
    if (length > PASSWORD_SIZE - 1) {
      memset(line, 0, sizeof(line));
      printf("The password is longer than %d characters.\n", PASSWORD_SIZE - 1);
      continue;
    }
    memcpy(password, line, length + 1);
    memset(line, 0, sizeof(line));
    return length > 0;
  }
}
