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
  if (base != 3 && base != 4) return 0;
  char upper[4];
  for (uint32_t i = 0; i < base; i++) {
    char c = component[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // Three letters for CON PRN AUX NUL; COM and LPT take a digit 1 to 9.
  const char *devices = base == 3 ? "CONPRNAUXNUL" : "COMLPT";
  if (base == 4 && (upper[3] < '1' || upper[3] > '9')) return 0;
  for (const char *d = devices; *d; d += 3)
    if (upper[0] == d[0] && upper[1] == d[1] && upper[2] == d[2]) return 1;
  return 0;
}
