// Windows's text rules: OEM text of MS-DOS origin becomes the program's UTF-8 through UTF-16;
// passwords typed in the ANSI code page also get their OEM form, one byte for one byte; the
// names Windows cannot hold are refused.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_names.h"

namespace {
enum { SHORT_TEXT_UNITS = 1024 };
}  // namespace

void OemToUtf8(const char *source, char *destination, uint32_t capacity) {
  if (capacity == 0) return;
  // An OEM byte is at most one UTF-16 unit. Names fit the buffer on the stack; only a long
  // comment needs the heap.
  uint32_t units = TextLength(source) + 1;
  WCHAR shortText[SHORT_TEXT_UNITS];
  WCHAR *wide = units <= SHORT_TEXT_UNITS ? shortText : (WCHAR *)MemAlloc(units * sizeof(WCHAR));
  if (!wide) {
    destination[0] = 0;
    return;
  }
  int length = MultiByteToWideChar(CP_OEMCP, 0, source, -1, wide, (int)units);
  if (length > 0) length--;  // the NUL
  NarrowText(wide, length, destination, capacity);
  if (wide != shortText) MemFree(wide);
}

void ConvertAnsiToOem(const char *source, char *destination) { CharToOemA(source, destination); }

void ConvertOemToUtf8(const char *source, char *destination) {
  OemToUtf8(source, destination, 3 * TextLength(source) + 1);
}

void OemToUtf8InPlace(char *text, uint32_t capacity) { OemToUtf8(text, text, capacity); }

void ConvertAnsiToUtf8(const char *source, char *destination) {
  // An ANSI byte is at most one UTF-16 unit.
  uint32_t length = TextLength(source);
  WCHAR *wide = (WCHAR *)MemAlloc((length + 1) * sizeof(WCHAR));
  destination[0] = 0;
  if (!wide) return;
  int units = MultiByteToWideChar(CP_ACP, 0, source, (int)length, wide, (int)length + 1);
  if (units > 0 || length == 0) NarrowText(wide, units, destination, 3 * length + 1);
  SecureZeroMemory(wide, (length + 1) * sizeof(WCHAR));  // it may hold a password
  MemFree(wide);
}

int SystemRefusesName(const char *component, uint32_t length) {
  return WindowsRefusesName(component, length);
}
