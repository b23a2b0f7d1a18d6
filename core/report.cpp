// Reporting shared by every front: the text ring, formatted lines, error lines, entry lines.
#include "core/app_state.h"
#include "core/front.h"
#include "core/session.h"
#include "platform/platform.h"

namespace {
enum { TEXT_RING_COUNT = 8, TEXT_SIZE = 256, LINE_SIZE = 1024 };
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

void LogLine(const char *format, ...) {
  char line[LINE_SIZE];
  va_list arguments;
  va_start(arguments, format);
  FormatText(line, LINE_SIZE, format, arguments);
  va_end(arguments);
  FrontAddLine(line);
}

// The mark and the message formatted in one pass, behind each other in one line.
void LogError(const char *format, ...) {
  char line[LINE_SIZE];
  line[0] = '!';
  line[1] = ' ';
  va_list arguments;
  va_start(arguments, format);
  FormatText(line + 2, LINE_SIZE - 2, format, arguments);
  va_end(arguments);
  FrontAddLine(line);
  g_app.errorCount++;
}

void LogTextError(int id) { LogError(LoadText(id), g_session.entryName); }

int AnnounceEntry(const char *name) {
  // A run stopped during the last entry announces no further one.
  if (g_app.stopState != STOP_NONE) return 0;
  LogLine(LoadText(TXT_EXTRACTING), name);
  PumpMessages();
  return g_app.stopState == STOP_NONE;
}
