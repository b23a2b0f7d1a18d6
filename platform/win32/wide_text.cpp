// Conversions between the program's UTF-8 and the system's UTF-16, bounded by the room given
// and never ending inside a character.
#include "platform/win32/wide_text.h"

#include "platform/platform.h"

namespace {
// The UTF-8 length of the character starting at wide[i] (a surrogate pair is one character of
// four bytes; a lone surrogate becomes U+FFFD, three bytes); units is set to its UTF-16 length.
uint32_t Utf8LengthAt(const WCHAR *wide, int i, int count, int *units) {
  WCHAR unit = wide[i];
  *units = 1;
  if (unit < 0x80) return 1;
  if (unit < 0x800) return 2;
  if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count && wide[i + 1] >= 0xDC00 &&
      wide[i + 1] < 0xE000) {
    *units = 2;
    return 4;
  }
  return 3;
}
}  // namespace

int WideLength(const WCHAR *text) {
  const WCHAR *p = text;
  while (*p) p++;
  return (int)(p - text);
}

WCHAR *WideCopy(WCHAR *destination, const WCHAR *source) {
  while ((*destination = *source++) != 0) destination++;
  return destination;
}

int WidenPath(const char *path, WCHAR *wide) {
  // Fails as a whole on a text longer than the room and on bytes that are no UTF-8.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, MAX_PATH) > 0) return 1;
  wide[0] = 0;
  return 0;
}

void WidenText(const char *text, WCHAR *wide, int capacity) {
  if (capacity <= 0) return;
  int length = (int)TextLength(text);
  // A UTF-8 text never has more UTF-16 units than bytes: cut the bytes to the room first,
  // before the character that would not fit whole.
  if (length > capacity - 1) length = (int)Utf8CutLength(text, (uint32_t)capacity - 1);
  int written = length > 0 ? MultiByteToWideChar(CP_UTF8, 0, text, length, wide, capacity - 1) : 0;
  wide[written] = 0;
  // What is shown reads as it is written: a format character (a bidirectional control, with
  // U+202E the rest of a line would read backwards; a zero-width one) shows as U+FFFD, each of
  // its units.
  for (int i = 0; i < written; i++) {
    uint32_t c = wide[i];
    int units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < written && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
      units = 2;
    }
    if (IsFormatCharacter(c))
      for (int k = 0; k < units; k++) wide[i + k] = 0xFFFD;
    i += units - 1;
  }
}

int NarrowText(const WCHAR *wide, int count, char *text, uint32_t capacity) {
  if (capacity == 0) return 0;
  if (count < 0) count = WideLength(wide);
  uint32_t bytes = 0;
  int units = 0;
  int whole = 1;
  while (units < count) {
    int step;
    uint32_t length = Utf8LengthAt(wide, units, count, &step);
    if (bytes + length > capacity - 1) {
      whole = 0;
      break;
    }
    bytes += length;
    units += step;
  }
  int written = units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, text, (int)capacity - 1,
                                                NULL, NULL)
                          : 0;
  text[written] = 0;
  return whole;
}
