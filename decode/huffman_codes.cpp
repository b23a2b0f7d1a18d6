// Canonical Huffman codes: the plan of a code, its lookup tables, and the careful reader of one
// code. Built for size, not speed: this runs once per block, or for the last bytes of an entry,
// never per symbol of the fast loops.
#include "decode/huffman_codes.h"

#include "platform/platform.h"

namespace {

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The classic decoder walks its tables level by level and, at each level, asks for all the
// bits that level indexes before it looks at the entry. This replays how it lays out its
// levels (the same widening and end-of-block rules) and records, per symbol, the total
// number of bits it holds before it accepts that symbol's code.
void ReplayClassicLevels(CodePlan *plan, uint32_t wantedBits) {
  uint32_t count[MAX_CODE_BITS + 2] = {};
  for (uint32_t k = 1; k <= MAX_CODE_BITS; k++) count[k] = plan->count[k];
  const uint32_t maxLength = plan->maxLength;
  count[maxLength] += plan->unassigned;
  uint32_t bits = wantedBits;
  if (bits < plan->minLength) bits = plan->minLength;
  if (bits > maxLength) bits = maxLength;
  const uint32_t endLength =
      plan->symbolCount > 256 ? plan->lengths[256] : uint32_t(CLASSIC_NO_END_CODE);

  uint32_t widths[MAX_CODE_BITS + 2];
  uint32_t patterns[MAX_CODE_BITS + 2];
  int level = -1;
  uint32_t resolved = 0;  // bits resolved by the levels above the current one
  uint32_t code = 0;      // bit-reversed
  uint32_t placed = 0;
  for (uint32_t k = plan->minLength; k <= maxLength && placed < plan->codeCount; k++) {
    for (uint32_t left = count[k]; left > 0 && placed < plan->codeCount; left--) {
      while (k > resolved + (level < 0 ? 0 : widths[level])) {
        resolved += level < 0 ? 0 : widths[level];
        level++;
        const uint32_t limit = maxLength - resolved < bits ? maxLength - resolved : bits;
        uint32_t width = k - resolved;
        int32_t free = int32_t(1u << width) - int32_t(left);
        if (free > 0) {
          for (uint32_t length = k + 1;; length++) {
            if (++width >= limit) break;
            free <<= 1;
            if (int32_t(count[length]) >= free) break;
            free -= int32_t(count[length]);
          }
        }
        if (resolved + width > endLength && resolved < endLength) width = endLength - resolved;
        widths[level] = width;
        patterns[level] = code & ((1u << resolved) - 1);
      }
      plan->need[plan->sorted[placed++]] = uint8_t(resolved + widths[level]);
      uint32_t bit = 1u << (k - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;
      while ((code & ((1u << resolved) - 1)) != patterns[level]) {
        level--;
        resolved -= widths[level];
      }
    }
  }
}

// Inlined: the table fill calls it per symbol.
__attribute__((always_inline)) inline uint32_t MakeEntry(int kind, uint32_t symbol, uint32_t length) {
  const uint32_t code = length | length << CE_CODE_SHIFT;
  if (kind == KIND_PRECODE) return code | symbol << CE_VALUE_SHIFT;
  if (kind == KIND_LITLEN) {
    if (symbol < 256) return code | CE_LITERAL | symbol << CE_VALUE_SHIFT;
    if (symbol == 256) return code | CE_SPECIAL;
    symbol -= 257;
    if (symbol >= 29) return code | CE_SPECIAL | 1u << CE_VALUE_SHIFT;
    return (code + kLengthExtra[symbol]) | uint32_t(kLengthBase[symbol]) << CE_VALUE_SHIFT;
  }
  if (symbol >= 30) return code | CE_SPECIAL | 1u << CE_VALUE_SHIFT;
  return (code + kDistanceExtra[symbol]) | uint32_t(kDistanceBase[symbol]) << CE_VALUE_SHIFT;
}

const uint32_t kNoCodeEntry = CE_SPECIAL | 1u << CE_VALUE_SHIFT;

// The width of the sub-table whose first code has this length (longer than the first level):
// just wide enough for that code and the ones after it, of the counts not yet placed
// (remaining), until they fill it.
uint32_t SubTableBits(const CodePlan *plan, const uint32_t *remaining, uint32_t length) {
  uint32_t bits = length - plan->rootBits;
  int32_t left = 1 << bits;
  for (uint32_t k = length;; k++, bits++) {
    left -= int32_t(remaining[k]);
    if (left <= 0 || k == plan->maxLength) break;
    left <<= 1;
  }
  return bits;
}

// Copies the first n entries right after themselves: one string move, as fast as the loop an
// optimising build would make of it and a few bytes of code.
inline void DoubleEntries(CodeEntry *table, uint32_t n) { MemCopy(table + n, table, n * sizeof(CodeEntry)); }

// The last codes of an entry's data, when it ends before 16 bits are held: bit by bit against
// the canonical code (the codes of each length are consecutive numbers), then as many more bytes
// as the classic tables would have fetched before they knew the code.
uint32_t TakeCodeAtEnd(BitState *bits, CodePlan *plan, int kind) {
  if (!plan->needsReady) {
    ReplayClassicLevels(plan, plan->classicBits);
    plan->needsReady = true;
  }
  uint32_t code = 0, first = 0, index = 0;
  for (uint32_t length = 1; length <= plan->maxLength; length++) {
    if (!NeedBits(bits, length)) return 0;
    code |= uint32_t(bits->buffer >> (length - 1)) & 1;
    const uint32_t count = plan->count[length];
    if (code - first < count) {
      const uint32_t symbol = plan->sorted[index + code - first];
      if (!NeedBits(bits, plan->need[symbol])) return 0;
      const uint32_t entry = MakeEntry(kind, symbol, length);
      if ((entry & CE_SPECIAL) && (entry >> CE_VALUE_SHIFT)) return 0;
      DropBits(bits, length);
      return entry;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return 0;  // a code no symbol has
}

}  // namespace

// Counts and checks the code given by lengths[0..symbolCount) and plans its table.
void PlanCode(CodePlan *plan, const uint8_t *lengths, uint32_t symbolCount, uint32_t rootBits,
              uint32_t classicBits) {
  plan->lengths = lengths;
  plan->symbolCount = symbolCount;
  for (uint32_t k = 0; k <= MAX_CODE_BITS; k++) plan->count[k] = 0;
  for (uint32_t s = 0; s < symbolCount; s++) plan->count[lengths[s]]++;
  plan->codeCount = symbolCount - plan->count[0];
  plan->result = CODE_COMPLETE;
  // As wide as asked even for short codes (or none): the fast loop indexes with constant widths.
  plan->rootBits = rootBits;
  plan->unassigned = 0;
  plan->minLength = plan->maxLength = 0;
  plan->classicBits = classicBits;
  plan->needsReady = false;
  if (plan->codeCount == 0) return;

  uint32_t minLength = 1, maxLength = MAX_CODE_BITS;
  while (plan->count[minLength] == 0) minLength++;
  while (plan->count[maxLength] == 0) maxLength--;
  plan->minLength = minLength;
  plan->maxLength = maxLength;

  int32_t left = 1 << minLength;
  for (uint32_t k = minLength; k < maxLength; k++) {
    left -= int32_t(plan->count[k]);
    if (left < 0) {
      plan->result = CODE_OVERSUBSCRIBED;
      return;
    }
    left <<= 1;
  }
  left -= int32_t(plan->count[maxLength]);
  if (left < 0) {
    plan->result = CODE_OVERSUBSCRIBED;
    return;
  }
  plan->unassigned = uint32_t(left);
  plan->result = left != 0 && maxLength != 1 ? CODE_INCOMPLETE : CODE_COMPLETE;

  // The unused symbols go after the codes, out of the way, so the loop needs no branch.
  uint32_t offsets[MAX_CODE_BITS + 2];
  offsets[0] = plan->codeCount;
  offsets[1] = 0;
  for (uint32_t k = 1; k <= MAX_CODE_BITS; k++) offsets[k + 1] = offsets[k] + plan->count[k];
  for (uint32_t s = 0; s < symbolCount; s++) plan->sorted[offsets[lengths[s]]++] = uint16_t(s);

  plan->classicBits = classicBits;
  plan->needsReady = false;
}

// The size of the planned table: the first level and the sub-tables, which only the codes
// longer than the first level make. Canonical codes of one length are consecutive numbers, and
// the codes sharing a first-level slot are consecutive, so a slot's sub-table is just wide
// enough for the codes that follow its first one until they fill it.
uint32_t CountTableEntries(const CodePlan *plan) {
  const uint32_t rootBits = plan->rootBits;
  uint32_t entries = 1u << rootBits;
  uint32_t code = 0, remaining[MAX_CODE_BITS + 1];
  for (uint32_t k = 1; k <= MAX_CODE_BITS; k++) {
    remaining[k] = plan->count[k];
    if (k <= rootBits) code = (code + plan->count[k]) << 1;
  }
  // code is now the first code of length rootBits + 1.
  uint32_t subPrefix = 0xFFFFFFFFu;
  for (uint32_t length = rootBits + 1; length <= plan->maxLength; length++, code <<= 1) {
    for (uint32_t n = plan->count[length]; n > 0; n--, code++, remaining[length]--) {
      const uint32_t prefix = code >> (length - rootBits);
      if (prefix == subPrefix) continue;
      subPrefix = prefix;
      entries += 1u << SubTableBits(plan, remaining, length);
    }
  }
  return entries;
}

// Lays the planned code out: a first level of 2^rootBits entries, and for every first-level
// slot that longer codes share, one sub-table (as CountTableEntries sizes it).
void FillTable(const CodePlan *plan, int kind, CodeEntry *table) {
  const uint32_t rootBits = plan->rootBits;
  const uint32_t rootSize = 1u << rootBits;
  if (plan->unassigned != 0 || plan->codeCount == 0)
    for (uint32_t i = 0; i < rootSize; i++) table[i].bits = kNoCodeEntry;
  const bool incomplete = plan->unassigned != 0;

  uint32_t remaining[MAX_CODE_BITS + 1];
  for (uint32_t k = 0; k <= MAX_CODE_BITS; k++) remaining[k] = plan->count[k];
  uint32_t next = rootSize;
  uint32_t subPrefix = 0xFFFFFFFFu, subBits = 0, subStart = 0;
  uint32_t reversed = 0;  // the code, bit-reversed: DEFLATE sends codes first bit first
  // The first level grows as the codes lengthen: the codes of one length are written once into
  // the first 2^length entries, which are then doubled (a code of length k stands in every
  // entry whose low k bits it matches). Until a longer code lands there, an entry not yet
  // written is copied as it is: no code, or not read at all.
  uint32_t filled = plan->codeCount == 0 || plan->minLength > rootBits ? rootSize : 1u << plan->minLength;
  for (uint32_t i = 0; i < plan->codeCount; i++) {
    const uint32_t symbol = plan->sorted[i];
    const uint32_t length = plan->lengths[symbol];
    const uint32_t entry = MakeEntry(kind, symbol, length);
    if (length <= rootBits) {
      for (; filled < 1u << length; filled <<= 1) DoubleEntries(table, filled);
      table[reversed].bits = entry;
    } else {
      for (; filled < rootSize; filled <<= 1) DoubleEntries(table, filled);
      const uint32_t prefix = reversed & (rootSize - 1);
      if (prefix != subPrefix) {
        subPrefix = prefix;
        const uint32_t bits = SubTableBits(plan, remaining, length);
        subStart = next;
        subBits = bits;
        next += 1u << bits;
        table[prefix].bits = rootBits | bits << CE_CODE_SHIFT | CE_LINK | subStart << CE_VALUE_SHIFT;
        if (incomplete)
          for (uint32_t j = 0; j < 1u << bits; j++) table[subStart + j].bits = kNoCodeEntry;
      }
      for (uint32_t j = reversed >> rootBits; j < 1u << subBits; j += 1u << (length - rootBits))
        table[subStart + j].bits = entry;
    }
    remaining[length]--;
    // The next code in bit-reversed order; a longer next code only appends zero bits.
    uint32_t bit = 1u << (length - 1);
    while (reversed & bit) {
      reversed ^= bit;
      bit >>= 1;
    }
    reversed ^= bit;
  }
  for (; filled < rootSize; filled <<= 1) DoubleEntries(table, filled);
}

// Reads one code byte by byte. The classic tables never hold more than 16 bits before they
// know a code, so with 16 bits held the table answers; only when the data ends first does the
// exact count of bytes matter (TakeCodeAtEnd). Returns the code's entry with the code's bits
// (not its extra bits) dropped, or 0 when the data ends too early or the code stands for nothing
// allowed.
uint32_t TakeCode(BitState *bits, const CodeEntry *table, uint32_t rootBits, CodePlan *plan, int kind) {
  while (bits->count < 16) {
    const int byte = TakeEntryByte(bits->input);
    if (byte < 0) return TakeCodeAtEnd(bits, plan, kind);
    bits->buffer |= BitWord(byte) << bits->count;
    bits->count += 8;
  }
  const uint32_t entry = Lookup(table, rootBits, bits->buffer);
  if ((entry & CE_SPECIAL) && (entry >> CE_VALUE_SHIFT)) return 0;
  DropBits(bits, (entry >> CE_CODE_SHIFT) & CE_CODE_MASK);
  return entry;
}
