// Text routines, the same on every system (the Windows build has no C library).
#include "platform/platform.h"

uint32_t MisleadingLength(const char *text) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
  if (p[0] == 0xD8) return p[1] == 0x9C ? 2 : 0;
  if (p[0] == 0xEF) return p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
  if (p[0] != 0xE2) return 0;
  if (p[1] == 0x80) return p[2] == 0x8E || p[2] == 0x8F || (p[2] >= 0xAA && p[2] <= 0xAE) ? 3 : 0;
  return p[1] == 0x81 && p[2] >= 0xA6 && p[2] <= 0xA9 ? 3 : 0;
}

uint32_t Utf8CutLength(const char *text, uint32_t limit) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
  uint32_t start = limit;
  while (start > 0 && (p[start - 1] & 0xC0) == 0x80) start--;
  if (start == 0) return limit;  // no lead byte: nothing here is a sequence to keep whole
  const uint8_t lead = p[start - 1];
  const uint32_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return limit - (start - 1) < need ? start - 1 : limit;
}

uint32_t TextLength(const char *text) {
  const char *p = text;
  while (*p) p++;
  return static_cast<uint32_t>(p - text);
}

char *TextCopy(char *destination, const char *source) {
  while ((*destination = *source++) != 0) destination++;
  return destination;
}

char *TextAppend(char *destination, const char *source) {
  TextCopy(destination + TextLength(destination), source);
  return destination;
}

char *TextCopyBounded(char *destination, const char *source, uint32_t limit) {
  while (limit--) {
    if ((*destination++ = *source++) == 0) break;
  }
  return destination;
}

int CompareTextBounded(const void *first, const void *second, uint32_t count) {
  const uint8_t *a = static_cast<const uint8_t *>(first);
  const uint8_t *b = static_cast<const uint8_t *>(second);
  for (uint32_t i = 0; i < count; i++) {
    if (a[i] != b[i]) return -1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

int FormatInto(char *buffer, uint32_t size, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = FormatText(buffer, size, format, arguments);
  va_end(arguments);
  return length;
}
