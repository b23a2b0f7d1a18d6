// A second DEFLATE decoder for tests, written plainly after the classic design: multi-level
// tables with first levels of 9 and 6 bits (7 and 5 for the fixed code) that are widened and
// cut at the end-of-block code's length as the classic builder does, and input taken one byte
// at a time only when a table level or a field needs more bits. The real decoder must give the
// same result and hand over the same bytes on every input.
#pragma once
#include <string>

struct ReferenceRun {
  int result = -1;
  std::string output;  // the bytes handed over in full windows and at the end
};

ReferenceRun ReferenceInflate(const std::string &stream);
