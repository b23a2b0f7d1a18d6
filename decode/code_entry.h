// One entry of a DEFLATE lookup table, packed into 32 bits so that a table stays small and
// one load gives everything the decoder needs for most codes:
//   bits 0-3    length of the code in bits (from the code's first bit, also in a sub-table)
//   bits 4-8    bits the careful path must hold before it may trust the entry
//   bits 9-12   extra bits after a length or distance code; for a link, the sub-table's width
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
  CE_LENGTH_MASK = 0xF,
  CE_NEED_SHIFT = 4,
  CE_NEED_MASK = 0x1F,
  CE_EXTRA_SHIFT = 9,
  CE_EXTRA_MASK = 0xF,
  CE_SPECIAL = 1u << 13,
  CE_LINK = 1u << 14,
  CE_LITERAL = 1u << 15,
  CE_VALUE_SHIFT = 16,
};
