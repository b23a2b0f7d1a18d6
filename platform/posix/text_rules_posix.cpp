// Linux's text rules: names and texts are UTF-8, OEM text is code page 437, and every name
// but one with NUL or '/' can be held. vsfx-make.exe checks its results by these rules too,
// with the Windows calls for files: it writes the same archive and script as on Linux.
#include "platform/platform.h"

namespace {
const char *const kOemUpperHalf[128] = {
    "\xc3\x87", "\xc3\xbc", "\xc3\xa9", "\xc3\xa2", "\xc3\xa4", "\xc3\xa0", "\xc3\xa5", "\xc3\xa7",
    "\xc3\xaa", "\xc3\xab", "\xc3\xa8", "\xc3\xaf", "\xc3\xae", "\xc3\xac", "\xc3\x84", "\xc3\x85",
    "\xc3\x89", "\xc3\xa6", "\xc3\x86", "\xc3\xb4", "\xc3\xb6", "\xc3\xb2", "\xc3\xbb", "\xc3\xb9",
    "\xc3\xbf", "\xc3\x96", "\xc3\x9c", "\xc2\xa2", "\xc2\xa3", "\xc2\xa5", "\xe2\x82\xa7", "\xc6\x92",
    "\xc3\xa1", "\xc3\xad", "\xc3\xb3", "\xc3\xba", "\xc3\xb1", "\xc3\x91", "\xc2\xaa", "\xc2\xba",
    "\xc2\xbf", "\xe2\x8c\x90", "\xc2\xac", "\xc2\xbd", "\xc2\xbc", "\xc2\xa1", "\xc2\xab", "\xc2\xbb",
    "\xe2\x96\x91", "\xe2\x96\x92", "\xe2\x96\x93", "\xe2\x94\x82", "\xe2\x94\xa4", "\xe2\x95\xa1", "\xe2\x95\xa2", "\xe2\x95\x96",
    "\xe2\x95\x95", "\xe2\x95\xa3", "\xe2\x95\x91", "\xe2\x95\x97", "\xe2\x95\x9d", "\xe2\x95\x9c", "\xe2\x95\x9b", "\xe2\x94\x90",
    "\xe2\x94\x94", "\xe2\x94\xb4", "\xe2\x94\xac", "\xe2\x94\x9c", "\xe2\x94\x80", "\xe2\x94\xbc", "\xe2\x95\x9e", "\xe2\x95\x9f",
    "\xe2\x95\x9a", "\xe2\x95\x94", "\xe2\x95\xa9", "\xe2\x95\xa6", "\xe2\x95\xa0", "\xe2\x95\x90", "\xe2\x95\xac", "\xe2\x95\xa7",
    "\xe2\x95\xa8", "\xe2\x95\xa4", "\xe2\x95\xa5", "\xe2\x95\x99", "\xe2\x95\x98", "\xe2\x95\x92", "\xe2\x95\x93", "\xe2\x95\xab",
    "\xe2\x95\xaa", "\xe2\x94\x98", "\xe2\x94\x8c", "\xe2\x96\x88", "\xe2\x96\x84", "\xe2\x96\x8c", "\xe2\x96\x90", "\xe2\x96\x80",
    "\xce\xb1", "\xc3\x9f", "\xce\x93", "\xcf\x80", "\xce\xa3", "\xcf\x83", "\xc2\xb5", "\xcf\x84",
    "\xce\xa6", "\xce\x98", "\xce\xa9", "\xce\xb4", "\xe2\x88\x9e", "\xcf\x86", "\xce\xb5", "\xe2\x88\xa9",
    "\xe2\x89\xa1", "\xc2\xb1", "\xe2\x89\xa5", "\xe2\x89\xa4", "\xe2\x8c\xa0", "\xe2\x8c\xa1", "\xc3\xb7", "\xe2\x89\x88",
    "\xc2\xb0", "\xe2\x88\x99", "\xc2\xb7", "\xe2\x88\x9a", "\xe2\x81\xbf", "\xc2\xb2", "\xe2\x96\xa0", "\xc2\xa0",
};
}  // namespace

void ConvertOemToUtf8(const char *source, char *destination) {
  char *d = destination;
  for (const char *p = source; *p; p++) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (c < 0x80) {
      *d++ = static_cast<char>(c);
      continue;
    }
    for (const char *u = kOemUpperHalf[c - 0x80]; *u; u++) *d++ = *u;
  }
  *d = 0;
}

// UTF-8 to code page 437: characters without an OEM form become '?'.
void ConvertAnsiToOem(const char *source, char *destination) {
  char *d = destination;
  const char *p = source;
  while (*p) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (c < 0x80) {
      *d++ = *p++;
      continue;
    }
    uint32_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    char out = '?';
    for (int i = 0; i < 128; i++) {
      const char *u = kOemUpperHalf[i];
      uint32_t k = 0;
      while (k < n && u[k] && u[k] == p[k]) k++;
      if (k == n && u[k] == 0) {
        out = static_cast<char>(0x80 + i);
        break;
      }
    }
    *d++ = out;
    for (uint32_t k = 0; k < n && *p; k++) p++;
  }
  *d = 0;
}

// What the console reads is UTF-8 already.
void ConvertAnsiToUtf8(const char *source, char *destination) { TextCopy(destination, source); }

void OemToUtf8InPlace(char *text, uint32_t capacity) {
  char converted[4 * 260 + 1];
  uint32_t length = 0;
  for (const char *p = text; *p && length < sizeof(converted) - 1; p++) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (c < 0x80) {
      converted[length++] = static_cast<char>(c);
      continue;
    }
    const char *utf8 = kOemUpperHalf[c - 0x80];
    uint32_t n = 0;
    while (utf8[n]) n++;
    if (length + n > sizeof(converted) - 1) break;
    for (uint32_t i = 0; i < n; i++) converted[length++] = utf8[i];
  }
  // Cut at the capacity without splitting a UTF-8 sequence.
  if (length > capacity - 1) length = Utf8CutLength(converted, capacity - 1);
  for (uint32_t i = 0; i < length; i++) text[i] = converted[i];
  text[length] = 0;
}

int SystemRefusesName(const char *, uint32_t) { return 0; }
