/*
 * Finds a numbered text in a table expanded from the VSFX_TEXTS list and copies it, bounded, into
 * the caller's buffer.
 */
#include "ui/text_table.h"

#include "platform/platform.h"
#include "ui/resources/texts.h"

namespace {
struct NumberedText {
  int id;
  const char *text;
};
#define VSFX_TEXT_ROW(id, text) {id, text},
const NumberedText kTexts[] = {VSFX_TEXTS(VSFX_TEXT_ROW)};
#undef VSFX_TEXT_ROW
}  // namespace

void CopyBuiltInText(int id, char *buffer, int size) {
  // Size must be at least 1; an id the table lacks leaves the empty text.
  buffer[0] = 0;
  for (const NumberedText &t : kTexts) {
    if (t.id == id) {
      TextCopyBounded(buffer, t.text, static_cast<uint32_t>(size));
      buffer[size - 1] = 0;
      return;
    }
  }
}
