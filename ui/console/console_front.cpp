// The console front: progress lines on standard output, the start text gathered before the
// extraction, Ctrl-C (and SIGTERM, SIGHUP) as the Cancel button.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "core/app_state.h"
#include "core/front.h"
#include "core/zip_records.h"
#include "platform/platform.h"
#include "platform/posix/dos_time.h"
#include "ui/console/console.h"
#include "ui/script.h"
#include "ui/text_table.h"

ConsoleState g_console;
volatile sig_atomic_t g_interrupted;

enum { LINE_SIZE = 1024 };  // a formatted line is at most 1023 characters

namespace {

int IsContinuation(uint8_t c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at text that a terminal may show as it is, or 0
// when its first byte must be escaped: a control below 0x20, DEL, a C1 control (U+0080 to
// U+009F, C2 80 to C2 9F), a character that changes how the line reads (MisleadingLength; each
// of its bytes is escaped then), or a byte that starts no well-formed sequence (a lone 0x9B is
// CSI to a terminal that reads 8-bit controls).
size_t ShowableLength(const uint8_t *text) {
  uint8_t c = text[0];
  if (c < 0x20 || c == 0x7F) return 0;
  if (c < 0x80) return 1;
  if (MisleadingLength(reinterpret_cast<const char *>(text))) return 0;
  if (c >= 0xC2 && c <= 0xDF) return IsContinuation(text[1]) && !(c == 0xC2 && text[1] < 0xA0) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {  // neither overlong forms nor surrogates
    uint8_t low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    return text[1] >= low && text[1] <= high && IsContinuation(text[2]) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {  // up to U+10FFFF
    uint8_t low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return text[1] >= low && text[1] <= high && IsContinuation(text[2]) && IsContinuation(text[3]) ? 4 : 0;
  }
  return 0;
}

}  // namespace

// A name holding ESC, CR or a line feed could otherwise erase the warning printed about it,
// fake a line of its own or set the window title.
size_t EscapeControls(const char *text, char *out, size_t size) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
  size_t at = 0;
  while (*p) {
    size_t length = ShowableLength(p);
    if (length == 0) {
      // A C1 control in its UTF-8 form is shown as both of its bytes.
      size_t count = (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) ? 2 : 1;
      if (at + 4 * count >= size) break;
      for (size_t i = 0; i < count; i++) {
        snprintf(out + at, 5, "\\x%02x", p[i]);
        at += 4;
      }
      p += count;
      continue;
    }
    if (at + length >= size) break;
    memcpy(out + at, p, length);
    at += length;
    p += length;
  }
  if (size > 0) out[at] = 0;
  return at;
}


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

void FrontLoadString(int id, char *buffer, int size) {
  if (id == TXT_EXTRACTING && g_console.checking) {
    snprintf(buffer, static_cast<size_t>(size), "Checking %%s");
    return;
  }
  CopyBuiltInText(id, buffer, size);
}

void PrintErrorLine(const char *line) {
  ProgressClear();
  fflush(stdout);  // what came before it stays before it on a terminal that shows both
  fputs(line, stderr);
  fputc('\n', stderr);
}

void FrontAddLine(const char *text) {
  ConsoleState &c = g_console;
  char line[ESCAPED_SIZE(LINE_SIZE)];
  EscapeControls(text, line, sizeof(line));
  // An error line goes to stderr at once, before the extraction too, and also when quiet: a
  // run must never fail in silence, nor its errors go where its progress goes.
  if (text[0] == '!' && text[1] == ' ') return PrintErrorLine(line);
  if (c.extracting) {
    if (g_options.quiet) return;
    // Each line at once, also into a pipe: whoever watches the progress sees the entry
    // that is being written.
    ProgressClear();
    fputs(line, stdout);
    fputc('\n', stdout);
    fflush(stdout);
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
  ProgressUpdate();
}

namespace {
struct ListTotals {
  uint64_t bytes;
  uint64_t count;
};
ListTotals listTotals;
}  // namespace

// "<size> <date> <time> <name>", like unzip -l, with a star after the name of an encrypted
// entry. The date is the stored DOS date, local time already.
void ListEntry(const char *name, uint64_t size, uint16_t date, uint16_t time, int encrypted) {
  char shown[ESCAPED_SIZE(ENTRY_NAME_SIZE)];
  EscapeControls(name, shown, sizeof(shown));
  struct tm when;
  DosTimeToTm(date, time, &when);
  printf("%12llu  %04d-%02d-%02d %02d:%02d  %s%s\n", static_cast<unsigned long long>(size),
         1900 + when.tm_year, when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, shown,
         encrypted ? " *" : "");
  listTotals.bytes += size;
  listTotals.count++;
}

void ListTotal() {
  printf("%12llu  %16s  %llu %s\n", static_cast<unsigned long long>(listTotals.bytes), "",
         static_cast<unsigned long long>(listTotals.count), listTotals.count == 1 ? "entry" : "entries");
}

void FrontSetCaption(const char *title) {
  snprintf(g_console.caption, sizeof(g_console.caption), "%s", title);
}

void FrontSetDestination(const char *path) {
  snprintf(g_console.destination, sizeof(g_console.destination), "%s", path);
}
