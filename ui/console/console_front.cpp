// The console front of the Linux self-extractor: progress lines on standard output, prompts
// answered by lines on standard input.
#include <stdio.h>
#include <string.h>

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

int PromptPassword(char *password, const char *) {
  password[0] = 0;
  return 0;
}
