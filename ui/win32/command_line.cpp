// Reading the switches. The words are split at spaces and tabs only: no switch takes a quoted
// value, and /D= takes the rest of the line as it stands. The folder may be quoted, and so may
// the whole word ("/D=C:\My App" is what tools that quote an argument holding a space write).
#include "ui/win32/command_line.h"

#include "core/app_state.h"
#include "core/text_ids.h"
#include "platform/win32/wide_text.h"
#include "ui/resources/texts.h"

CommandLine g_commandLine;

namespace {
enum { USAGE_UNITS = 1024 };

int IsBlank(WCHAR c) { return c == L' ' || c == L'\t'; }

// The program's own path: up to the next quote when it starts with one (a quoted path may hold
// spaces), else up to the first blank, the way the system splits the first word.
const WCHAR *SkipProgramPath(const WCHAR *p) {
  if (*p == L'"') {
    for (p++; *p && *p != L'"'; p++) {
    }
    return *p ? p + 1 : p;
  }
  while (*p && !IsBlank(*p)) p++;
  return p;
}

// The rest of the line without trailing blanks; a folder written in quotes all the same loses
// them, and so does one whose whole word was quoted (no path holds a quote).
void TakeDestination(const WCHAR *value) {
  int length = WideLength(value);
  while (length > 0 && IsBlank(value[length - 1])) length--;
  if (length > 0 && value[length - 1] == L'"') length--;
  if (length > 0 && value[0] == L'"') {
    value++;
    length--;
  }
  if (length == 0) {
    g_commandLine.invalid = 1;
    return;
  }
  if (length > MAX_PATH) length = MAX_PATH;  // still too long to enter: refused as such
  for (int i = 0; i < length; i++) g_commandLine.destination[i] = value[i];
  g_commandLine.destination[length] = 0;
}
}  // namespace

void ReadCommandLine(const WCHAR *line) {
  const WCHAR *p = SkipProgramPath(line);
  for (;;) {
    while (IsBlank(*p)) p++;
    if (!*p) return;
    p += *p == L'"';  // a quoted word: only /D= can take it, as its folder's last quote
    WCHAR letter = p[0] == L'/' ? (WCHAR)(p[1] | 0x20) : 0;  // switches in either case
    if (letter == L'd' && p[2] == L'=') {
      TakeDestination(p + 3);
      return;
    }
    const WCHAR *end = p;
    while (*end && !IsBlank(*end)) end++;
    if (end - p != 2 || !letter) {
      g_commandLine.invalid = 1;
    } else if (letter == L's') {
      g_commandLine.silent = 1;
    } else if (letter == L'y') {
      g_commandLine.overwrite = 1;
    } else if (p[1] == L'?') {
      g_commandLine.help = 1;
    } else {
      g_commandLine.invalid = 1;
    }
    p = end;
  }
}

int RefuseCommandLine() {
  const CommandLine &c = g_commandLine;
  if (!c.help && !c.invalid) return 0;
  if (c.help || !c.silent) {
    WCHAR usage[USAGE_UNITS];
    if (LoadStringW((HINSTANCE)g_app.instance, TXT_USAGE, usage, USAGE_UNITS) <= 0) usage[0] = 0;
    MessageBoxW(NULL, usage, L"" VSFX_DEFAULT_CAPTION, c.help ? MB_ICONINFORMATION : MB_ICONWARNING);
  }
  return 1;
}
