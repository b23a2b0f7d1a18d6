// Text routines, the same on every system (the Windows build has no C library).
#include "platform/platform.h"

// Unicode's format characters (general category Cf, Unicode 15.1): each range is its first code
// point shifted left by 8, below it how many follow (0x060005: U+0600 to U+0605).
static const uint32_t kFormatRanges[] = {
    0x00AD00, 0x060005, 0x061C00, 0x06DD00, 0x070F00, 0x089001, 0x08E200, 0x180E00,
    0x200B04, 0x202A04, 0x206004, 0x206609, 0xFEFF00, 0xFFF902, 0x110BD00, 0x110CD00,
    0x1343000 | 0x0F, 0x1BCA003, 0x1D17307, 0xE000100, 0xE00205F,
};

int IsFormatCharacter(uint32_t c) {
  for (uint32_t range : kFormatRanges)
    if (c >= (range >> 8) && c - (range >> 8) <= (range & 0xFF)) return 1;
  return 0;
}

uint32_t MisleadingLength(const char *text) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
  // A byte that is no continuation (the NUL too) ends the sequence: nothing past it is read.
  if (p[0] < 0xC2 || p[0] > 0xF4) return 0;
  const uint32_t length = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : 2;
  uint32_t c = p[0] & (0x7F >> length);
  for (uint32_t i = 1; i < length; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = c << 6 | (p[i] & 0x3F);
  }
  return IsFormatCharacter(c) ? length : 0;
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
