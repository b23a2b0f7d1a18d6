// Reporting shared by every front: the text ring, formatted lines, error lines, entry lines.
#include "core/app_state.h"
#include "core/front.h"
#include "platform/platform.h"

namespace {
enum { TEXT_RING_COUNT = 8, TEXT_SIZE = 256, LINE_SIZE = 1024, REASON_SIZE = 256 };
char textRing[TEXT_RING_COUNT][TEXT_SIZE];
int textRingIndex;
}  // namespace

const char *LoadText(int id) {
  if (++textRingIndex >= TEXT_RING_COUNT) textRingIndex = 0;
  char *buffer = textRing[textRingIndex];
  buffer[0] = 0;
  FrontLoadString(id, buffer, TEXT_SIZE);
  return buffer;
}

namespace {
// The message formatted behind the first markLength bytes of the line: nothing for a plain
// line, "! " for an error line.
void AddLine(uint32_t markLength, const char *format, va_list arguments) {
  char line[LINE_SIZE];
  line[0] = '!';
  line[1] = ' ';
  FormatText(line + markLength, LINE_SIZE - markLength, format, arguments);
  FrontAddLine(line);
}
}  // namespace

void LogLine(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  AddLine(0, format, arguments);
  va_end(arguments);
}

void LogError(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  AddLine(2, format, arguments);
  va_end(arguments);
  g_app.errorCount++;
}

void LogTextError(int id, const char *name) { LogError(LoadText(id), name); }

void LogFault(int id) { LogTextError(id, ""); }

int LogCannot(int id, const char *name) {
  // The reason first: loading the text is a system call too, and may record an error of its own.
  char reason[REASON_SIZE];
  int refused = SystemReason(reason, REASON_SIZE);
  if (!reason[0]) {  // the system gives none: the program's text alone
    LogError(LoadText(id), name);
    return refused;
  }
  char line[LINE_SIZE];
  FormatInto(line, LINE_SIZE, LoadText(id), name);
  LogError("%s: %s", line, reason);
  return refused;
}

void LogCannotMake(int id, const char *name) {
  if (!LogCannot(id, name)) return;
  // Directly in the destination: no folder on the way, nor a drive of its own ("C:name"; on
  // Linux a name with a colon merely does not end the run).
  for (const char *p = name; *p; p++)
    if (*p == '/' || *p == ':') return;
  g_app.stopState = STOP_REFUSED;
}

int AnnounceEntry(const char *name) {
  // A run stopped during the last entry announces no further one.
  if (g_app.stopState != STOP_NONE) return 0;
  LogLine(LoadText(TXT_EXTRACTING), name);
  PumpMessages();
  return g_app.stopState == STOP_NONE;
}
