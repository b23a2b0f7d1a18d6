// What the maker prints about names: a file name may hold ESC or OSC sequences that would
// rewrite the terminal, and a name Windows cannot hold is worth a warning before the .exe
// goes out (the Windows program refuses it, a .run may hold it).
#include <cstdio>

#include "platform/platform.h"
#include "platform/win32/windows_names.h"
#include "maker.h"

namespace {

// Bytes of a character at p to escape (p ends with a NUL), or 0 when it may be shown.
size_t EscapedLength(const unsigned char *p) {
  if (p[0] < 0x20 || p[0] == 0x7F) return 1;
  if (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) return 2;
  return MisleadingLength(reinterpret_cast<const char *>(p));
}

}  // namespace

std::string ShownText(const std::string &text) {
  std::string shown;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text.c_str());
  const unsigned char *end = p + text.size();
  while (p < end) {
    size_t n = EscapedLength(p);
    if (n == 0) {
      shown += char(*p++);
      continue;
    }
    for (size_t i = 0; i < n; i++) {
      char hex[5];
      std::snprintf(hex, sizeof(hex), "\\x%02x", p[i]);
      shown += hex;
    }
    p += n;
  }
  return shown;
}

void WarnOfWindowsNames(const std::vector<std::string> &names) {
  for (const std::string &name : names) {
    size_t start = 0;
    bool refused = false;
    while (start <= name.size() && !refused) {
      size_t end = name.find_first_of("/\\", start);
      if (end == std::string::npos) end = name.size();
      std::string part = name.substr(start, end - start);
      refused = part != "." && part != ".." && WindowsRefusesName(part.data(), uint32_t(part.size()));
      start = end + 1;
    }
    if (refused)
      std::fprintf(stderr, "vsfx-make: warning: %s is a name Windows cannot hold; the Windows program "
                           "will refuse it as an unsafe name\n", ShownText(name).c_str());
  }
}
