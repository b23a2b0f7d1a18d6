// Names Windows cannot hold. No system header: the maker runs the same rule on Linux.
#include "platform/win32/windows_names.h"

int WindowsRefusesName(const char *component, uint32_t length) {
  if (length == 0) return 0;
  char last = component[length - 1];
  if (last == '.' || last == ' ') return 1;
  for (uint32_t i = 0; i < length; i++)
    for (const char *bad = "<>:\"|?*"; *bad; bad++)
      if (component[i] == *bad) return 1;
  // The device part: up to the first dot, spaces before it not counted.
  uint32_t base = 0;
  while (base < length && component[base] != '.') base++;
  while (base > 0 && component[base - 1] == ' ') base--;
  // COM and LPT take a digit 1 to 9 or a superscript one to three (U+00B9, U+00B2, U+00B3,
  // two bytes in UTF-8): Windows reserves those too.
  if (base < 3 || base > 5) return 0;
  char upper[3];
  for (uint32_t i = 0; i < 3; i++) {
    char c = component[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const uint8_t *digit = reinterpret_cast<const uint8_t *>(component) + 3;
  const char *devices = "CONPRNAUXNUL";
  if (base == 4) {
    if (digit[0] < '1' || digit[0] > '9') return 0;
    devices = "COMLPT";
  } else if (base == 5) {
    if (digit[0] != 0xC2 || (digit[1] != 0xB9 && digit[1] != 0xB2 && digit[1] != 0xB3)) return 0;
    devices = "COMLPT";
  }
  for (const char *d = devices; *d; d += 3)
    if (upper[0] == d[0] && upper[1] == d[1] && upper[2] == d[2]) return 1;
  return 0;
}
