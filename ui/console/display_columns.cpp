// How many terminal columns a text takes, for the line drawn under the heading. A small table of
// the main ranges stands in for the C library's wcwidth, which needs a UTF-8 locale the static
// stub does not load, and would make the line depend on the user's settings.
#include <stddef.h>
#include <stdint.h>

#include "ui/console/console.h"

namespace {

struct ColumnRange {
  uint32_t first, last;  // code points, both included
  uint8_t columns;
};

// Combining marks and zero-width characters take no column; the East Asian wide characters
// (CJK, kana, Hangul, fullwidth forms) and the emoji blocks take two. Sorted by first.
const ColumnRange kRanges[] = {
    {0x0300, 0x036F, 0},   {0x0483, 0x0489, 0},   {0x0591, 0x05BD, 0},   {0x0610, 0x061A, 0},
    {0x064B, 0x065F, 0},   {0x1100, 0x115F, 2},   {0x1AB0, 0x1AFF, 0},   {0x1DC0, 0x1DFF, 0},
    {0x200B, 0x200F, 0},   {0x20D0, 0x20FF, 0},   {0x231A, 0x231B, 2},   {0x2E80, 0x303E, 2},
    {0x3041, 0x33FF, 2},   {0x3400, 0x4DBF, 2},   {0x4E00, 0x9FFF, 2},   {0xA000, 0xA4CF, 2},
    {0xA960, 0xA97F, 2},   {0xAC00, 0xD7A3, 2},   {0xF900, 0xFAFF, 2},   {0xFE00, 0xFE0F, 0},
    {0xFE10, 0xFE19, 2},   {0xFE20, 0xFE2F, 0},   {0xFE30, 0xFE6F, 2},   {0xFF00, 0xFF60, 2},
    {0xFFE0, 0xFFE6, 2},   {0x1F300, 0x1F64F, 2}, {0x1F900, 0x1F9FF, 2}, {0x20000, 0x2FFFD, 2},
    {0x30000, 0x3FFFD, 2}, {0xE0100, 0xE01EF, 0},
};

int CharacterColumns(uint32_t c) {
  for (const ColumnRange &range : kRanges) {
    if (c < range.first) break;
    if (c <= range.last) return range.columns;
  }
  return 1;
}

}  // namespace

size_t DisplayColumns(const char *text) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
  size_t columns = 0;
  while (*p) {
    // The text is well-formed UTF-8 (escaped): the lead byte gives the length.
    uint32_t c = *p, more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) c &= 0x3F >> more;
    p++;
    for (; more > 0 && (*p & 0xC0) == 0x80; more--) c = (c << 6) | (*p++ & 0x3F);
    columns += CharacterColumns(c);
  }
  return columns;
}
