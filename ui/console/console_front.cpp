// The console front: progress lines on standard output, the start text gathered before the
// extraction, Ctrl-C as the Cancel button.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "ui/app_state.h"
#include "ui/console/console.h"
#include "ui/front.h"
#include "ui/script.h"
#include "ui/text_table.h"

ConsoleState g_console;
volatile sig_atomic_t g_interrupted;


int ReadAnswerLine(char *buffer, int size) {
  fflush(stdout);
  if (g_interrupted || !fgets(buffer, size, stdin)) {
    buffer[0] = 0;
    return 0;
  }
  size_t length = strlen(buffer);
  if (length > 0 && buffer[length - 1] != '\n' && !feof(stdin)) {
    // A line longer than the buffer: drop the rest, so it is not taken as the next answer.
    int c;
    while ((c = getchar()) != EOF && c != '\n') {
    }
  }
  while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) buffer[--length] = 0;
  if (!isatty(STDIN_FILENO)) fputc('\n', stdout);  // the answer was not echoed: end the line
  return 1;
}

void FrontLoadString(int id, char *buffer, int size) { CopyBuiltInText(id, buffer, size); }

void FrontAddLine(const char *line) {
  ConsoleState &c = g_console;
  if (c.extracting) {
    fputs(line, stdout);
    fputc('\n', stdout);
    return;
  }
  if (!c.listCleared) {
    c.startTextLength = 0;
    c.listCleared = 1;
  }
  size_t length = strlen(line);
  if (c.startTextLength + length + 2 > sizeof(c.startText)) return;  // the screen is full
  memcpy(c.startText + c.startTextLength, line, length);
  c.startTextLength += static_cast<unsigned>(length);
  c.startText[c.startTextLength++] = '\n';
  c.startText[c.startTextLength] = 0;
}

void PumpMessages() {
  if (g_interrupted && g_app.stopState == STOP_NONE) g_app.stopState = STOP_REQUESTED;
}

void FrontSetCaption(const char *title) {
  snprintf(g_console.caption, sizeof(g_console.caption), "%s", title);
}

void FrontSetDestination(const char *path) {
  snprintf(g_console.destination, sizeof(g_console.destination), "%s", path);
}
