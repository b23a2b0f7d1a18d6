// One entry of a DEFLATE lookup table, packed into 32 bits so that one load gives the fast
// loop everything it needs for most codes:
//   bits 0-7    bits to drop for the entry: the code with its extra bits (a length's or a
//               distance's), or for a link the first level's width
//   bits 8-11   length of the code alone; for a link, the width of the sub-table
//   bit 13      no symbol: end of block (value 0) or a code that is not allowed (value 1)
//   bit 14      link: value is the offset of the sub-table from the start of the table
//   bit 15      literal: value is the byte
//   bits 16-31  literal byte, length or distance base, sub-table offset, or code-length symbol
#pragma once
#include <stdint.h>

struct CodeEntry {
  uint32_t bits;
};

enum {
  CE_DROP_MASK = 0xFF,
  CE_CODE_SHIFT = 8,
  CE_CODE_MASK = 0xF,
  CE_SPECIAL = 1u << 13,
  CE_LINK = 1u << 14,
  CE_LITERAL = 1u << 15,
  CE_VALUE_SHIFT = 16,
};
