// The console front of the Linux self-extractor: progress lines on standard output, prompts
// answered by lines on standard input.
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "engine/session.h"
#include "ui/app_state.h"
#include "ui/front.h"

namespace {
struct NumberedText {
  int id;
  const char *text;
};
#define VSFX_TEXT_ROW(id, text) {id, text},
const NumberedText kTexts[] = {VSFX_TEXTS(VSFX_TEXT_ROW)};
#undef VSFX_TEXT_ROW

// Reads one line without its line end into buffer; 0 at the end of input.
int ReadAnswerLine(char *buffer, int size) {
  fflush(stdout);
  if (!fgets(buffer, size, stdin)) return 0;
  size_t length = strlen(buffer);
  if (length > 0 && buffer[length - 1] != '\n' && !feof(stdin)) {
    // A line longer than the buffer: drop the rest, so it is not taken as the next answer.
    int c;
    while ((c = getchar()) != EOF && c != '\n') {
    }
  }
  while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) buffer[--length] = 0;
  return 1;
}

void Cancel(char *answer) {
  *answer = 'C';
  g_app.stopState = STOP_REQUESTED;
}
}  // namespace

void FrontLoadString(int id, char *buffer, int size) {
  buffer[0] = 0;
  for (const NumberedText &t : kTexts) {
    if (t.id == id) {
      snprintf(buffer, static_cast<size_t>(size), "%s", t.text);
      return;
    }
  }
}

void FrontAddLine(const char *line) {
  fputs(line, stdout);
  fputc('\n', stdout);
}

void PumpMessages() {}

void PromptReplace(char *answer, char *name, uint32_t newSize, uint32_t) {
  if (g_app.overwriteAll) {
    *answer = 'Y';
    return;
  }
  if (g_app.skipAll) {
    *answer = 'N';
    return;
  }
  for (;;) {
    printf("File \"%s\" already exists (new size %u bytes).\n"
           "Replace it? [y]es, yes to [a]ll, [r]ename, [n]o, no to a[l]l, [c]ancel: ",
           name, newSize);
    char line[ENTRY_NAME_SIZE + 2];
    if (!ReadAnswerLine(line, sizeof(line))) return Cancel(answer);
    switch (line[0]) {
      case 'y': case 'Y': *answer = 'Y'; return;
      case 'a': case 'A': *answer = 'A'; return;
      case 'n': case 'N': *answer = 'N'; return;
      case 'l': case 'L': *answer = 'N'; g_app.skipAll = 1; return;
      case 'c': case 'C': return Cancel(answer);
      case 'r': case 'R':
        printf("New name: ");
        if (!ReadAnswerLine(line, sizeof(line))) return Cancel(answer);
        if (line[0] == 0) continue;  // no name given: ask again
        memcpy(name, line, ENTRY_NAME_SIZE - 1);  // the caller's buffer holds 260 bytes
        name[ENTRY_NAME_SIZE - 1] = 0;
        *answer = 'R';
        return;
      default:
        continue;
    }
  }
}

// Reads the password from the terminal without echo, or as one line from standard input
// when that is not a terminal. End of input counts as Cancel. A password longer than the
// 80 characters the archive code keeps is refused rather than cut.
int PromptPassword(char *password, const char *name) {
  password[0] = 0;
  int terminal = isatty(STDIN_FILENO);
  for (;;) {
    printf("Password for %s: ", name);
    fflush(stdout);
    struct termios saved;
    int echoOff = terminal && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (echoOff) {
      struct termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    char line[PASSWORD_SIZE + 2];
    int got = ReadAnswerLine(line, sizeof(line));
    if (echoOff) {
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
      fputc('\n', stdout);
    }
    if (!got) {
      memset(line, 0, sizeof(line));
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
