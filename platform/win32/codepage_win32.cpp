// OEM text of MS-DOS origin becomes the program's UTF-8 through UTF-16; passwords typed in
// the ANSI code page also get their OEM form, one byte for one byte.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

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
