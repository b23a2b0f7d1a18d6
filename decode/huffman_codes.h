// Canonical Huffman codes of DEFLATE: checking a code given by its code lengths, laying out
// our lookup tables for it, and reading one code byte by byte where the entry's data may end.
#pragma once
#include <stdint.h>

#include "decode/bit_buffer.h"
#include "decode/code_entry.h"

enum {
  MAX_CODE_BITS = 15,
  MAX_LITLEN_SYMBOLS = 288,
  MAX_DISTANCE_SYMBOLS = 32,
  PRECODE_SYMBOLS = 19,
  // First-level widths of our own tables (codes longer than this go through one sub-table).
  LITLEN_ROOT_BITS = 11,
  DISTANCE_ROOT_BITS = 8,
  PRECODE_ROOT_BITS = 7,
  // First-level widths of the classic tables whose byte-fetching the careful path keeps.
  CLASSIC_LITLEN_BITS = 9,
  CLASSIC_DISTANCE_BITS = 6,
  CLASSIC_PRECODE_BITS = 7,
  CLASSIC_FIXED_LITLEN_BITS = 7,
  CLASSIC_FIXED_DISTANCE_BITS = 5,
  CLASSIC_NO_END_CODE = 16,
};

enum { KIND_PRECODE, KIND_LITLEN, KIND_DISTANCE };

// What counting a code's lengths found. An incomplete code leaves some bit patterns unused
// (allowed only for a code of one symbol); an over-subscribed one has more codes than fit.
enum CodeCheck { CODE_COMPLETE, CODE_INCOMPLETE, CODE_OVERSUBSCRIBED };

// What is known about one code once its lengths are counted: the counts, the symbols in
// canonical order, how many bits the classic tables would want before each code is trusted,
// and the size of our table.
struct CodePlan {
  const uint8_t *lengths;
  uint32_t symbolCount;
  uint32_t count[MAX_CODE_BITS + 1];
  uint16_t sorted[MAX_LITLEN_SYMBOLS];
  uint8_t need[MAX_LITLEN_SYMBOLS];
  uint32_t codeCount;
  uint32_t minLength;
  uint32_t maxLength;
  uint32_t unassigned;  // codes of the longest length that no symbol has
  uint32_t rootBits;
  uint32_t classicBits;  // the classic first-level width, for ReplayClassicLevels
  bool needsReady;       // need[] filled
  CodeCheck result;
};

// Counts and checks the code given by lengths[0..symbolCount) and plans its table.
void PlanCode(CodePlan *plan, const uint8_t *lengths, uint32_t symbolCount, uint32_t rootBits,
              uint32_t classicBits);
// How many entries the planned table takes: the first level and its sub-tables.
uint32_t CountTableEntries(const CodePlan *plan);
// Lays the planned code out in table, which holds CountTableEntries(plan) entries.
void FillTable(const CodePlan *plan, int kind, CodeEntry *table);
// Reads one code byte by byte. Returns the code's entry with the code's bits (not its extra
// bits) dropped, or 0 when the data ends too early or the code stands for nothing allowed.
uint32_t TakeCode(BitState *bits, const CodeEntry *table, uint32_t rootBits, CodePlan *plan, int kind);
