// DEFLATE (RFC 1951) decoding of one entry's data into the 32 KB output window.
//
// Where the data is cut short, a decoder's result and the windows it has flushed depend on how
// many bits it wants before it trusts a code. Ours behaves exactly like the classic decoder with
// multi-level tables (first levels of 9 and 6 bits, 7 and 5 for the fixed code, widened and cut
// at the end-of-block code's length): ReplayClassicLevels works out, per symbol, how many bits
// those tables hold before they accept its code, and the careful path asks for exactly that
// many at the data's end. Everywhere else the data goes on, and our own tables (11 and 8 bits
// first levels, one sub-table level) serve three paths: the fast loop, while enough input and
// window room remain (bounds in the comment at its top); word refills near the window's end;
// and byte fetches near the end of the buffered input.
#include "decode/inflate.h"

#include "core/app_state.h"
#include "core/cpu_features.h"
#include "core/front.h"
#include "core/input.h"
#include "core/session.h"
#include "decode/code_entry.h"
#include "output/write_entry.h"

namespace {

// The bit buffer is one machine word. VSFX_INFLATE_WORD32 forces 32 bits on a 64-bit host, so
// the 32-bit program's loop can be tested there.
#if UINTPTR_MAX > 0xFFFFFFFFu && !defined(VSFX_INFLATE_WORD32)
#define VSFX_WIDE_BIT_BUFFER 1
typedef uint64_t BitWord;
#else
#define VSFX_WIDE_BIT_BUFFER 0
typedef uint32_t BitWord;
#endif
typedef BitWord __attribute__((may_alias, aligned(1))) UnalignedWord;

// On x86-64 the fast loop is built a second time for processors with BMI2, whose shifts and
// masks by a register count need neither CL nor a mask built first; chosen once per run.
// VSFX_INFLATE_NO_BMI2 leaves it out, so the plain loop can be tested on such a processor.
#if defined(__x86_64__) && !defined(__BMI2__) && VSFX_WIDE_BIT_BUFFER && !defined(VSFX_INFLATE_NO_BMI2)
#define VSFX_BMI2_LOOP 1
#else
#define VSFX_BMI2_LOOP 0
#endif

enum {
  WORD_BYTES = sizeof(BitWord),
  WORD_BITS = 8 * sizeof(BitWord),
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

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kCodeLengthOrder[PRECODE_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
// The code length symbols 16, 17 and 18: how many extra bits give the repeat count, and the
// count those bits add to.
const uint8_t kRepeatExtraBits[3] = {2, 3, 7};
const uint8_t kRepeatBase[3] = {3, 3, 11};

inline BitWord LoadWord(const uint8_t *p) { return *reinterpret_cast<const UnalignedWord *>(p); }
inline void StoreWord(uint8_t *p, BitWord v) { *reinterpret_cast<UnalignedWord *>(p) = v; }
inline BitWord LowBits(BitWord v, uint32_t n) { return v & ((BitWord(1) << n) - 1); }

// ---- Building the tables ----------------------------------------------------------------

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
  int result;  // 0 complete, 1 incomplete, 2 over-subscribed
};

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

// Counts and checks the code given by lengths[0..symbolCount) and plans its table.
void PlanCode(CodePlan *plan, const uint8_t *lengths, uint32_t symbolCount, uint32_t rootBits,
              uint32_t classicBits) {
  plan->lengths = lengths;
  plan->symbolCount = symbolCount;
  for (uint32_t k = 0; k <= MAX_CODE_BITS; k++) plan->count[k] = 0;
  for (uint32_t s = 0; s < symbolCount; s++) plan->count[lengths[s]]++;
  plan->codeCount = symbolCount - plan->count[0];
  plan->result = 0;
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
      plan->result = 2;
      return;
    }
    left <<= 1;
  }
  left -= int32_t(plan->count[maxLength]);
  if (left < 0) {
    plan->result = 2;
    return;
  }
  plan->unassigned = uint32_t(left);
  plan->result = left != 0 && maxLength != 1 ? 1 : 0;

  // The unused symbols go after the codes, out of the way, so the loop needs no branch.
  uint32_t offsets[MAX_CODE_BITS + 2];
  offsets[0] = plan->codeCount;
  offsets[1] = 0;
  for (uint32_t k = 1; k <= MAX_CODE_BITS; k++) offsets[k + 1] = offsets[k] + plan->count[k];
  for (uint32_t s = 0; s < symbolCount; s++) plan->sorted[offsets[lengths[s]]++] = uint16_t(s);

  plan->classicBits = classicBits;
  plan->needsReady = false;
}

inline uint32_t MakeEntry(int kind, uint32_t symbol, uint32_t length) {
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
      uint32_t bits = length - rootBits;
      int32_t left = 1 << bits;
      for (uint32_t k = length;; k++, bits++) {
        left -= int32_t(remaining[k]);
        if (left <= 0 || k == plan->maxLength) break;
        left <<= 1;
      }
      entries += 1u << bits;
    }
  }
  return entries;
}

// Copies the first n entries right after themselves.
inline void DoubleEntries(CodeEntry *table, uint32_t n) {
  for (uint32_t j = 0; j < n; j++) table[n + j].bits = table[j].bits;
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
        uint32_t bits = length - rootBits;
        int32_t left = 1 << bits;
        for (uint32_t k = length;; k++, bits++) {
          left -= int32_t(remaining[k]);
          if (left <= 0 || k == plan->maxLength) break;
          left <<= 1;
        }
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

// ---- Bits ---------------------------------------------------------------------------------

// The bit state outside the fast loops. Bits above count are kept zero there, so a byte fetched
// can simply be ORed in above the bits held.
struct BitState {
  BitWord buffer;
  uint32_t count;
};

inline BitState LoadBits() { return BitState{BitWord(g_session.bitBuffer), g_session.bitCount}; }
inline void StoreBits(const BitState &bits) {
  g_session.bitBuffer = bits.buffer;
  g_session.bitCount = bits.count;
}

// Makes the buffer hold at least n bits (n <= 16); false when the entry's data ends first.
inline bool NeedBits(BitState *bits, uint32_t n) {
  while (bits->count < n) {
    const int byte = TakeEntryByte();
    if (byte < 0) return false;
    bits->buffer |= BitWord(byte) << bits->count;
    bits->count += 8;
  }
  return true;
}

inline void DropBits(BitState *bits, uint32_t n) {
  bits->buffer >>= n;
  bits->count -= n;
}

inline uint32_t Lookup(const CodeEntry *table, uint32_t rootBits, BitWord buffer) {
  uint32_t entry = table[LowBits(buffer, rootBits)].bits;
  if (entry & CE_LINK)
    entry = table[(entry >> CE_VALUE_SHIFT) +
                  LowBits(buffer >> rootBits, (entry >> CE_CODE_SHIFT) & CE_CODE_MASK)]
                .bits;
  return entry;
}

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

// Reads one code byte by byte. The classic tables never hold more than 16 bits before they
// know a code, so with 16 bits held the table answers; only when the data ends first does the
// exact count of bytes matter (TakeCodeAtEnd). Returns the code's entry with the code's bits
// (not its extra bits) dropped, or 0 when the data ends too early or the code stands for nothing
// allowed.
uint32_t TakeCode(BitState *bits, const CodeEntry *table, uint32_t rootBits, CodePlan *plan, int kind) {
  while (bits->count < 16) {
    const int byte = TakeEntryByte();
    if (byte < 0) return TakeCodeAtEnd(bits, plan, kind);
    bits->buffer |= BitWord(byte) << bits->count;
    bits->count += 8;
  }
  const uint32_t entry = Lookup(table, rootBits, bits->buffer);
  if ((entry & CE_SPECIAL) && (entry >> CE_VALUE_SHIFT)) return 0;
  DropBits(bits, (entry >> CE_CODE_SHIFT) & CE_CODE_MASK);
  return entry;
}

// ---- Copying matches ------------------------------------------------------------------------

// Forward copy of n bytes, as if byte by byte in increasing order. Words are safe whenever the
// source lies ahead of the destination or at least a word behind it.
inline void CopyForward(uint8_t *dst, const uint8_t *src, uint32_t n) {
  if (dst > src && dst - src < WORD_BYTES) {
    while (n--) *dst++ = *src++;
    return;
  }
  for (; n >= WORD_BYTES; n -= WORD_BYTES, dst += WORD_BYTES, src += WORD_BYTES)
    StoreWord(dst, LoadWord(src));
  while (n--) *dst++ = *src++;
}

// Copies a match of length at distance into the window at pos, flushing each time the window
// fills. Returns the new window position.
uint32_t CopyMatchCarefully(uint32_t pos, uint32_t distance, uint32_t length) {
  uint8_t *const window = g_session.window;
  uint32_t src = (pos - distance) & (WINDOW_SIZE - 1);
  while (length) {
    const uint32_t further = src > pos ? src : pos;
    uint32_t chunk = WINDOW_SIZE - further;
    if (chunk > length) chunk = length;
    CopyForward(window + pos, window + src, chunk);
    pos += chunk;
    src += chunk;
    if (pos == WINDOW_SIZE) {
      FlushWindow(window, WINDOW_SIZE);
      pos = 0;
    }
    src &= WINDOW_SIZE - 1;
    length -= chunk;
  }
  return pos;
}

enum { COPY_SLACK = 3 * WORD_BYTES, MATCH_SLACK = 32 };  // MATCH_SLACK: the most of any copy below

// The fast loop's match copy: whole words, the first three unconditionally, as if byte by byte
// in increasing order. The words may run up to COPY_SLACK bytes past the match, so those bytes
// (older window contents a later match may still reach) are read first and put back after.
// The source lies at least a word behind dst, or at least length + COPY_SLACK bytes ahead;
// both ends plus COPY_SLACK stand inside the window.
inline void CopyWithSlack(uint8_t *dst, const uint8_t *src, uint32_t length) {
  uint8_t *const end = dst + length;
  const BitWord keep0 = LoadWord(end);
  const BitWord keep1 = LoadWord(end + WORD_BYTES);
  const BitWord keep2 = LoadWord(end + 2 * WORD_BYTES);
  StoreWord(dst, LoadWord(src));
  StoreWord(dst + WORD_BYTES, LoadWord(src + WORD_BYTES));
  StoreWord(dst + 2 * WORD_BYTES, LoadWord(src + 2 * WORD_BYTES));
  if (length > COPY_SLACK) {
    dst += COPY_SLACK;
    src += COPY_SLACK;
    do {
      StoreWord(dst, LoadWord(src));
      dst += WORD_BYTES;
      src += WORD_BYTES;
    } while (dst < end);
  }
  StoreWord(end, keep0);
  StoreWord(end + WORD_BYTES, keep1);
  StoreWord(end + 2 * WORD_BYTES, keep2);
}

#if defined(__SSE2__)
// With 16-byte registers: the same for a source at least 16 bytes behind (or far enough ahead).
typedef uint8_t Chunk16 __attribute__((vector_size(16), aligned(1), may_alias));
enum { CHUNK_SLACK = 32 };
static_assert(int(CHUNK_SLACK) <= int(MATCH_SLACK), "the window margin covers the slack");
inline Chunk16 LoadChunk(const uint8_t *p) { return *reinterpret_cast<const Chunk16 *>(p); }
inline void StoreChunk(uint8_t *p, Chunk16 v) { *reinterpret_cast<Chunk16 *>(p) = v; }
inline void CopyChunksWithSlack(uint8_t *dst, const uint8_t *src, uint32_t length) {
  uint8_t *const end = dst + length;
  const Chunk16 keep0 = LoadChunk(end);
  const Chunk16 keep1 = LoadChunk(end + 16);
  StoreChunk(dst, LoadChunk(src));
  StoreChunk(dst + 16, LoadChunk(src + 16));
  if (length > CHUNK_SLACK) {
    dst += CHUNK_SLACK;
    src += CHUNK_SLACK;
    do {
      StoreChunk(dst, LoadChunk(src));
      dst += 16;
      src += 16;
    } while (dst < end);
  }
  StoreChunk(end, keep0);
  StoreChunk(end + 16, keep1);
}
#endif

// The same for distance 1: the byte before dst, repeated.
inline void RepeatWithSlack(uint8_t *dst, uint32_t length) {
  uint8_t *const end = dst + length;
  const BitWord keep0 = LoadWord(end);
  const BitWord keep1 = LoadWord(end + WORD_BYTES);
  const BitWord keep2 = LoadWord(end + 2 * WORD_BYTES);
  const BitWord v = BitWord(dst[-1]) * (~BitWord(0) / 0xFF);
  StoreWord(dst, v);
  StoreWord(dst + WORD_BYTES, v);
  StoreWord(dst + 2 * WORD_BYTES, v);
  for (dst += COPY_SLACK; dst < end; dst += WORD_BYTES) StoreWord(dst, v);
  StoreWord(end, keep0);
  StoreWord(end + WORD_BYTES, keep1);
  StoreWord(end + 2 * WORD_BYTES, keep2);
}

// A match inside the fast loop, written at out: no flush can happen there. Returns the end.
inline uint8_t *CopyMatchFast(uint8_t *window, uint8_t *out, uint32_t distance, uint32_t length) {
  if (distance <= uint32_t(out - window)) {
#if defined(__SSE2__)
    if (distance >= 16)
      CopyChunksWithSlack(out, out - distance, length);
    else
#endif
    if (distance >= WORD_BYTES)
      CopyWithSlack(out, out - distance, length);
    else if (distance == 1)
      RepeatWithSlack(out, length);
    else
      CopyForward(out, out - distance, length);
    return out + length;
  }
  const uint32_t pos = uint32_t(out - window);
  const uint32_t ahead = WINDOW_SIZE - distance;  // the source lies this far after out
#if defined(__SSE2__)
  if (ahead >= length + CHUNK_SLACK && pos + ahead + length + CHUNK_SLACK <= WINDOW_SIZE) {
    CopyChunksWithSlack(out, out + ahead, length);
    return out + length;
  }
#endif
  if (ahead >= length + COPY_SLACK && pos + ahead + length + COPY_SLACK <= WINDOW_SIZE) {
    CopyWithSlack(out, out + ahead, length);
    return out + length;
  }
  return window + CopyMatchCarefully(pos, distance, length);
}

// ---- Symbols ----------------------------------------------------------------------------------

enum {
  FAST_INPUT_MARGIN = 32,
  FAST_WINDOW_MARGIN = 2 + 258 + MATCH_SLACK,
};

enum { FAST_GOING, FAST_END, FAST_BAD };

#define VSFX_REFILL()                   \
  do {                                  \
    buffer |= LoadWord(in) << count;    \
    in += (WORD_BITS - 1 - count) >> 3; \
    count |= WORD_BITS - 8;             \
  } while (0)

// The rest of a match once its length code's own bits are dropped: the length's extra bits,
// then the distance code and its extra bits, with a word refill before each (the callers'
// bounds allow both). False for a distance code that is not allowed.
__attribute__((always_inline)) inline bool TakeMatchWithRefills(uint32_t entry, const CodeEntry *distTable,
                                                               BitWord &buffer, uint32_t &count,
                                                               const uint8_t *&in, uint32_t *length,
                                                               uint32_t *distance) {
  uint32_t code = (entry >> CE_CODE_SHIFT) & CE_CODE_MASK;
  uint32_t extra = uint8_t(entry) - code;
  *length = (entry >> CE_VALUE_SHIFT) + uint32_t(LowBits(buffer, extra));
  buffer >>= extra;
  count -= extra;
  VSFX_REFILL();
  entry = Lookup(distTable, DISTANCE_ROOT_BITS, buffer);
  code = (entry >> CE_CODE_SHIFT) & CE_CODE_MASK;
  buffer >>= code;
  count -= code;
  if (entry & CE_SPECIAL) return false;
  VSFX_REFILL();
  extra = uint8_t(entry) - code;
  *distance = (entry >> CE_VALUE_SHIFT) + uint32_t(LowBits(buffer, extra));
  buffer >>= extra;
  count -= extra;
  return true;
}

// The fast loop. Bounds, checked before every round:
// - input: at least FAST_INPUT_MARGIN (32) of the entry's bytes stand in the buffer. A refill
//   reads one word and moves on by at most a word less one byte. A round refills at most twice
//   on 64 bits (four times on 32), the first round once more before it starts: at most
//   3*7 + 8 = 29 (5*3 + 4 = 19) bytes read, all the entry's, so the careful path would have
//   found every bit it asks for too and no fetch can fail.
// - window: out <= WINDOW_SIZE - FAST_WINDOW_MARGIN. A round writes at most two literals, or one
//   literal and a match of up to 258 bytes whose word copies reach MATCH_SLACK bytes further, so
//   it never reaches the window's end and never flushes.
// - bits: after a refill the buffer holds at least WORD_BITS - 8 bits (56 or 24); a lookup needs
//   15, a length code with its extra bits 20, a distance code with its extra bits 28.
// Returns FAST_GOING when a bound stops it, FAST_END after the end-of-block code.
// Always inlined, so that the BMI2 build below gets a copy of its own.
__attribute__((always_inline)) inline int RunFastLoop(const CodeEntry *litTable, const CodeEntry *distTable,
                                                      uint32_t *windowPos, BitState *bits) {
  const uint32_t litBits = LITLEN_ROOT_BITS;
  uint8_t *const window = g_session.window;
  uint8_t *out = window + *windowPos;
  uint8_t *const outLimit = window + (WINDOW_SIZE - FAST_WINDOW_MARGIN);
  const uint8_t *in = g_session.inputPtr;
  const uint8_t *const inLimit = in + (g_session.inputCount - FAST_INPUT_MARGIN);
  BitWord buffer = bits->buffer;
  uint32_t count = bits->count;
  int state = FAST_GOING;
#if VSFX_WIDE_BIT_BUFFER
  // Each lookup reads the buffer as it was before the refill next to it, so the refill's load
  // runs beside the table load instead of before it. Whole entries are subtracted from count:
  // only its low byte is kept exact (it never falls below zero), the refill clears the rest.
  // Shift counts are taken "& 63", which the shift instructions do anyway, so it costs nothing:
  // an entry's bits to drop are below 64, and above a length's or distance's code length
  // (bits 8-11) bits 12 and 13 are clear.
#define VSFX_REFILL_WIDE()                       \
  do {                                           \
    const uint32_t held = uint8_t(count);        \
    buffer |= LoadWord(in) << held;              \
    in += (WORD_BITS - 1 - held) >> 3;           \
    count = held | (WORD_BITS - 8);              \
  } while (0)
  VSFX_REFILL();
  // First-level entries only: a link is resolved where an entry is not a literal (rare).
  uint32_t entry = litTable[LowBits(buffer, litBits)].bits;
  do {
    VSFX_REFILL_WIDE();  // at least 56 bits
    if (entry & CE_LITERAL) {
      buffer >>= entry & 63;
      count -= entry;
      uint8_t literal = uint8_t(entry >> CE_VALUE_SHIFT);
      entry = litTable[LowBits(buffer, litBits)].bits;  // at least 41 bits
      *out++ = literal;
      if (entry & CE_LITERAL) {
        buffer >>= entry & 63;
        count -= entry;
        literal = uint8_t(entry >> CE_VALUE_SHIFT);
        entry = litTable[LowBits(buffer, litBits)].bits;  // at least 26 bits
        *out++ = literal;
        continue;
      }
    }
    if (__builtin_expect(entry & (CE_LINK | CE_SPECIAL), 0)) {
      if (entry & CE_LINK) entry = Lookup(litTable, litBits, buffer);
      if (entry & CE_LITERAL) {  // a literal with a code longer than the first level
        buffer >>= entry & 63;
        count -= entry;
        *out++ = uint8_t(entry >> CE_VALUE_SHIFT);
        entry = litTable[LowBits(buffer, litBits)].bits;  // at least 26 bits
        continue;
      }
      if (entry & CE_SPECIAL) {
        buffer >>= entry & 63;
        count -= entry;
        state = entry >> CE_VALUE_SHIFT ? FAST_BAD : FAST_END;
        break;
      }
    }
    BitWord saved = buffer;
    buffer >>= entry & 63;  // a length code and its extra bits: at most 20
    count -= entry;
    const uint32_t length = (entry >> CE_VALUE_SHIFT) +
                            uint32_t(LowBits(saved, uint8_t(entry)) >> ((entry >> CE_CODE_SHIFT) & 63));
    entry = distTable[LowBits(buffer, DISTANCE_ROOT_BITS)].bits;  // at least 21 bits
    VSFX_REFILL_WIDE();
    if (__builtin_expect(entry & (CE_LINK | CE_SPECIAL), 0)) {
      if (entry & CE_LINK) entry = Lookup(distTable, DISTANCE_ROOT_BITS, buffer);
      if (entry & CE_SPECIAL) {
        state = FAST_BAD;
        break;
      }
    }
    saved = buffer;
    buffer >>= entry & 63;  // a distance code and its extra bits: at most 28
    count -= entry;
    const uint32_t distance = (entry >> CE_VALUE_SHIFT) +
                              uint32_t(LowBits(saved, uint8_t(entry)) >> ((entry >> CE_CODE_SHIFT) & 63));
    entry = litTable[LowBits(buffer, litBits)].bits;  // at least 28 bits
    out = CopyMatchFast(window, out, distance, length);
  } while (in <= inLimit && out <= outLimit);
  count = uint8_t(count);
#undef VSFX_REFILL_WIDE
#else
  // Every round starts with at least 24 bits. A literal resolved by the first level takes at
  // most 11 of them, which leaves enough for the first level of the next code, so two such
  // literals share one refill. Anything else gets a refill before it goes on.
  VSFX_REFILL();
  do {
    uint32_t entry = litTable[LowBits(buffer, litBits)].bits;
    if (entry & CE_LITERAL) {
      buffer >>= uint8_t(entry);
      count -= uint8_t(entry);
      *out++ = uint8_t(entry >> CE_VALUE_SHIFT);
      entry = litTable[LowBits(buffer, litBits)].bits;  // at least 13 bits
      if (entry & CE_LITERAL) {
        buffer >>= uint8_t(entry);
        count -= uint8_t(entry);
        *out++ = uint8_t(entry >> CE_VALUE_SHIFT);
        VSFX_REFILL();
        continue;
      }
      VSFX_REFILL();  // the bits the entry was looked up with stay where they are
    }
    if (entry & CE_LINK) entry = Lookup(litTable, litBits, buffer);
    if (entry & CE_LITERAL) {  // a literal with a code longer than the first level
      buffer >>= uint8_t(entry);
      count -= uint8_t(entry);
      *out++ = uint8_t(entry >> CE_VALUE_SHIFT);
      VSFX_REFILL();
      continue;
    }
    uint32_t code = (entry >> CE_CODE_SHIFT) & CE_CODE_MASK;
    buffer >>= code;
    count -= code;
    if (entry & CE_SPECIAL) {
      state = entry >> CE_VALUE_SHIFT ? FAST_BAD : FAST_END;
      break;
    }
    uint32_t length, distance;
    if (!TakeMatchWithRefills(entry, distTable, buffer, count, in, &length, &distance)) {
      state = FAST_BAD;
      break;
    }
    out = CopyMatchFast(window, out, distance, length);
    VSFX_REFILL();
  } while (in <= inLimit && out <= outLimit);
#endif
  bits->buffer = LowBits(buffer, count);
  bits->count = count;
  g_session.inputCount -= int32_t(in - g_session.inputPtr);
  g_session.inputPtr = const_cast<uint8_t *>(in);
  *windowPos = uint32_t(out - window);
  return state;
}

// Symbols at the window's end, while input is to spare: word refills and match copies that
// flush. Runs until the window has been handed over and the fast loop's room is back, or input
// runs short. Three refills per symbol read at most 3*7 + 8 = 29 of the 32 bytes.
int TakeSymbolsNearWindowEnd(const CodeEntry *litTable, const CodeEntry *distTable, uint32_t *windowPos,
                             BitState *bits) {
  const uint32_t litBits = LITLEN_ROOT_BITS;
  const uint8_t *in = g_session.inputPtr;
  const uint8_t *const inLimit = in + (g_session.inputCount - FAST_INPUT_MARGIN);
  BitWord buffer = bits->buffer;
  uint32_t count = bits->count;
  uint32_t pos = *windowPos;
  int state = FAST_GOING;
  do {
    VSFX_REFILL();
    uint32_t entry = Lookup(litTable, litBits, buffer);
    uint32_t code = (entry >> CE_CODE_SHIFT) & CE_CODE_MASK;
    buffer >>= code;
    count -= code;
    if (entry & CE_LITERAL) {
      g_session.window[pos++] = uint8_t(entry >> CE_VALUE_SHIFT);
      if (pos == WINDOW_SIZE) {
        FlushWindow(g_session.window, WINDOW_SIZE);
        pos = 0;
      }
      continue;
    }
    if (entry & CE_SPECIAL) {
      state = entry >> CE_VALUE_SHIFT ? FAST_BAD : FAST_END;
      break;
    }
    uint32_t length, distance;
    if (!TakeMatchWithRefills(entry, distTable, buffer, count, in, &length, &distance)) {
      state = FAST_BAD;
      break;
    }
    pos = CopyMatchCarefully(pos, distance, length);
  } while (in <= inLimit && pos > WINDOW_SIZE - FAST_WINDOW_MARGIN);
  bits->buffer = LowBits(buffer, count);
  bits->count = count;
  g_session.inputCount -= int32_t(in - g_session.inputPtr);
  g_session.inputPtr = const_cast<uint8_t *>(in);
  *windowPos = pos;
  return state;
}

#undef VSFX_REFILL

#if VSFX_BMI2_LOOP
__attribute__((target("bmi2"))) int RunFastLoopBmi2(const CodeEntry *litTable, const CodeEntry *distTable,
                                                    uint32_t *windowPos, BitState *bits) {
  return RunFastLoop(litTable, distTable, windowPos, bits);
}
int fastLoopKind;  // 0 not chosen yet, 1 plain, 2 BMI2
#endif

// Decodes literals and matches until the end-of-block code. 0 at the end of the block, 1 for
// bad data or data that ends too early.
int DecodeSymbols(const CodeEntry *litTable, uint32_t litBits, CodePlan *litPlan,
                  const CodeEntry *distTable, uint32_t distBits, CodePlan *distPlan) {
  uint8_t *const window = g_session.window;
  uint32_t pos = g_session.windowPos;
  BitState bits = LoadBits();
  for (;;) {
    if (g_session.inputCount < FAST_INPUT_MARGIN) TopUpEntryInput();
    if (g_session.inputCount >= FAST_INPUT_MARGIN && pos <= WINDOW_SIZE - FAST_WINDOW_MARGIN) {
#if VSFX_BMI2_LOOP
      const int state = fastLoopKind == 2 ? RunFastLoopBmi2(litTable, distTable, &pos, &bits)
                                          : RunFastLoop(litTable, distTable, &pos, &bits);
#else
      const int state = RunFastLoop(litTable, distTable, &pos, &bits);
#endif
      if (state == FAST_BAD) return 1;
      if (state == FAST_END) break;
    }

    if (g_session.inputCount >= FAST_INPUT_MARGIN) {
      const int state = TakeSymbolsNearWindowEnd(litTable, distTable, &pos, &bits);
      if (state == FAST_BAD) return 1;
      if (state == FAST_END) break;
      continue;
    }

    // The careful path: one symbol.
    uint32_t entry = TakeCode(&bits, litTable, litBits, litPlan, KIND_LITLEN);
    if (!entry) return 1;
    if (entry & CE_LITERAL) {
      window[pos++] = uint8_t(entry >> CE_VALUE_SHIFT);
      if (pos == WINDOW_SIZE) {
        FlushWindow(window, WINDOW_SIZE);
        pos = 0;
      }
      continue;
    }
    if (entry & CE_SPECIAL) break;
    uint32_t extra = uint8_t(entry) - ((entry >> CE_CODE_SHIFT) & CE_CODE_MASK);
    if (!NeedBits(&bits, extra)) return 1;
    const uint32_t length = (entry >> CE_VALUE_SHIFT) + uint32_t(LowBits(bits.buffer, extra));
    DropBits(&bits, extra);
    entry = TakeCode(&bits, distTable, distBits, distPlan, KIND_DISTANCE);
    if (!entry) return 1;
    extra = uint8_t(entry) - ((entry >> CE_CODE_SHIFT) & CE_CODE_MASK);
    if (!NeedBits(&bits, extra)) return 1;
    const uint32_t distance = (entry >> CE_VALUE_SHIFT) + uint32_t(LowBits(bits.buffer, extra));
    DropBits(&bits, extra);
    pos = CopyMatchCarefully(pos, distance, length);
  }
  g_session.windowPos = pos;
  StoreBits(bits);
  return 0;
}

// ---- Blocks -----------------------------------------------------------------------------------

int CopyStoredBlock() {
  BitState bits = LoadBits();
  DropBits(&bits, bits.count & 7);
  if (!NeedBits(&bits, 16)) return 1;
  uint32_t length = uint32_t(bits.buffer) & 0xFFFF;
  DropBits(&bits, 16);
  if (!NeedBits(&bits, 16)) return 1;
  if (length != (~uint32_t(bits.buffer) & 0xFFFF)) return 1;
  DropBits(&bits, 16);

  uint8_t *const window = g_session.window;
  uint32_t pos = g_session.windowPos;
  while (length) {
    if (bits.count >= 8) {
      window[pos++] = uint8_t(bits.buffer);
      DropBits(&bits, 8);
      length--;
    } else if (g_session.inputCount <= 0) {
      const int byte = TakeEntryByte();
      if (byte < 0) return 1;
      window[pos++] = uint8_t(byte);
      length--;
    } else {
      uint32_t chunk = uint32_t(g_session.inputCount);
      if (chunk > length) chunk = length;
      if (chunk > WINDOW_SIZE - pos) chunk = WINDOW_SIZE - pos;
      MemCopy(window + pos, g_session.inputPtr, chunk);
      g_session.inputPtr += chunk;
      g_session.inputCount -= int32_t(chunk);
      pos += chunk;
      length -= chunk;
    }
    if (pos == WINDOW_SIZE) {
      FlushWindow(window, WINDOW_SIZE);
      pos = 0;
    }
  }
  g_session.windowPos = pos;
  StoreBits(bits);
  return 0;
}

int DecodeFixedBlock() {
  // The plans are cheap and the careful path reads them; the tables are built once per run.
  uint8_t lengths[MAX_LITLEN_SYMBOLS];
  for (uint32_t s = 0; s < MAX_LITLEN_SYMBOLS; s++) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  CodePlan litPlan;
  PlanCode(&litPlan, lengths, MAX_LITLEN_SYMBOLS, LITLEN_ROOT_BITS, CLASSIC_FIXED_LITLEN_BITS);
  uint8_t distLengths[30];
  for (uint32_t s = 0; s < 30; s++) distLengths[s] = 5;
  CodePlan distPlan;
  PlanCode(&distPlan, distLengths, 30, DISTANCE_ROOT_BITS, CLASSIC_FIXED_DISTANCE_BITS);
  if (!g_session.fixedLiteralTable) {
    const uint32_t litEntries = CountTableEntries(&litPlan);
    const uint32_t distEntries = CountTableEntries(&distPlan);
    // Both tables in one block, the literal/length table first.
    CodeEntry *tables = static_cast<CodeEntry *>(MemAlloc((litEntries + distEntries) * sizeof(CodeEntry)));
    if (!tables) return 3;
    FillTable(&litPlan, KIND_LITLEN, tables);
    FillTable(&distPlan, KIND_DISTANCE, tables + litEntries);
    g_session.fixedLiteralTable = tables;
    g_session.fixedDistanceTable = tables + litEntries;
    g_session.fixedLiteralBits = litPlan.rootBits;
    g_session.fixedDistanceBits = distPlan.rootBits;
  }
  return DecodeSymbols(g_session.fixedLiteralTable, g_session.fixedLiteralBits, &litPlan,
                       g_session.fixedDistanceTable, g_session.fixedDistanceBits, &distPlan)
             ? 1
             : 0;
}

// Code lengths while at least 16 of the entry's bytes stand in the buffer: one word refill per
// symbol instead of byte fetches (a symbol takes at most 7 + 7 bits), since no fetch could fail.
// Bits above count stay zero. Goes on from lengths[*index] until total or until fewer bytes
// remain; false for a repeat that runs past total.
bool TakeLengthsWithRefill(BitState *bits, const CodeEntry *precode, uint8_t *lengths, uint32_t total,
                           uint32_t *index, uint8_t *previous) {
  const uint8_t *in = g_session.inputPtr;
  const uint8_t *const inLimit = in + (g_session.inputCount - 16);
  BitWord buffer = bits->buffer;
  uint32_t count = bits->count;
  uint32_t i = *index;
  uint8_t last = *previous;
  bool good = true;
  while (i < total && in <= inLimit) {
    const uint32_t taken = (WORD_BITS - 1 - count) >> 3;
    count += 8 * taken;
    buffer = LowBits(buffer | LoadWord(in) << (count - 8 * taken), count);
    in += taken;
    const uint32_t entry = Lookup(precode, PRECODE_ROOT_BITS, buffer);
    const uint32_t code = (entry >> CE_CODE_SHIFT) & CE_CODE_MASK;
    buffer >>= code;
    count -= code;
    const uint32_t symbol = entry >> CE_VALUE_SHIFT;
    if (symbol < 16) {
      lengths[i++] = last = uint8_t(symbol);
      continue;
    }
    const uint32_t extra = kRepeatExtraBits[symbol - 16];
    uint32_t repeat = kRepeatBase[symbol - 16] + uint32_t(LowBits(buffer, extra));
    buffer >>= extra;
    count -= extra;
    const uint8_t value = symbol == 16 ? last : 0;
    if (i + repeat > total) {
      good = false;
      break;
    }
    while (repeat--) lengths[i++] = value;
    last = value;
  }
  bits->buffer = buffer;
  bits->count = count;
  g_session.inputCount -= int32_t(in - g_session.inputPtr);
  g_session.inputPtr = const_cast<uint8_t *>(in);
  *index = i;
  *previous = last;
  return good;
}

// Reads the code lengths of a dynamic block into lengths; 0, or the block's result.
int ReadCodeLengths(uint8_t *lengths, uint32_t *litCount, uint32_t *distCount) {
  BitState bits = LoadBits();
  if (!NeedBits(&bits, 14)) return 1;
  *litCount = 257 + (uint32_t(bits.buffer) & 31);
  *distCount = 1 + ((uint32_t(bits.buffer) >> 5) & 31);
  const uint32_t precodeCount = 4 + ((uint32_t(bits.buffer) >> 10) & 15);
  DropBits(&bits, 14);

  uint8_t precodeLengths[PRECODE_SYMBOLS] = {};
  for (uint32_t i = 0; i < precodeCount; i++) {
    if (!NeedBits(&bits, 3)) return 1;
    precodeLengths[kCodeLengthOrder[i]] = uint8_t(bits.buffer & 7);
    DropBits(&bits, 3);
  }
  CodePlan plan;
  PlanCode(&plan, precodeLengths, PRECODE_SYMBOLS, PRECODE_ROOT_BITS, CLASSIC_PRECODE_BITS);
  if (plan.result == 2) return 2;
  if (plan.result == 1 || plan.codeCount == 0) return 1;
  CodeEntry precode[1u << PRECODE_ROOT_BITS];
  FillTable(&plan, KIND_PRECODE, precode);

  const uint32_t total = *litCount + *distCount;
  uint32_t i = 0;
  uint8_t previous = 0;
  while (i < total) {
    if (g_session.inputCount >= 16) {
      if (!TakeLengthsWithRefill(&bits, precode, lengths, total, &i, &previous)) return 1;
      continue;
    }
    const uint32_t entry = TakeCode(&bits, precode, plan.rootBits, &plan, KIND_PRECODE);
    if (!entry) return 1;
    const uint32_t symbol = entry >> CE_VALUE_SHIFT;
    if (symbol < 16) {
      lengths[i++] = previous = uint8_t(symbol);
      continue;
    }
    const uint32_t extra = kRepeatExtraBits[symbol - 16];
    if (!NeedBits(&bits, extra)) return 1;
    uint32_t repeat = kRepeatBase[symbol - 16] + uint32_t(LowBits(bits.buffer, extra));
    DropBits(&bits, extra);
    const uint8_t value = symbol == 16 ? previous : 0;
    if (i + repeat > total) return 1;
    while (repeat--) lengths[i++] = value;
    previous = value;
  }
  StoreBits(bits);
  return 0;
}

// The dynamic blocks' tables live in one block of the session that is kept from block to block
// and entry to entry, and grows when a block needs more: a block of its own for every deflate
// block cost an allocation and a release each time (with some allocators a system call).
static CodeEntry *DynamicTables(uint32_t entries) {
  SessionState &s = g_session;
  if (entries > s.dynamicTableEntries) {
    MemFree(s.dynamicTables);
    s.dynamicTables = static_cast<CodeEntry *>(MemAlloc(entries * sizeof(CodeEntry)));
    s.dynamicTableEntries = s.dynamicTables ? entries : 0;
  }
  return s.dynamicTables;
}

int DecodeDynamicBlock() {
  uint8_t lengths[MAX_LITLEN_SYMBOLS + MAX_DISTANCE_SYMBOLS];
  uint32_t litCount, distCount;
  int result = ReadCodeLengths(lengths, &litCount, &distCount);
  if (result) return result;

  CodePlan litPlan, distPlan;
  PlanCode(&litPlan, lengths, litCount, LITLEN_ROOT_BITS, CLASSIC_LITLEN_BITS);
  if (litPlan.result == 2) return 2;
  if (litPlan.result == 1 || litPlan.codeCount == 0) return 1;

  PlanCode(&distPlan, lengths + litCount, distCount, DISTANCE_ROOT_BITS, CLASSIC_DISTANCE_BITS);
  const bool badDistances = distPlan.result == 2 || (distPlan.codeCount == 0 && litCount > 257);
  // Both tables in one block, the literal/length table first. A failed allocation is reported
  // before a bad distance code, as when the literal/length table had a block of its own.
  const uint32_t litEntries = CountTableEntries(&litPlan);
  const uint32_t distEntries = badDistances ? 0 : CountTableEntries(&distPlan);
  CodeEntry *tables = DynamicTables(litEntries + distEntries);
  if (!tables) return 3;
  if (badDistances) return distPlan.result == 2 ? 2 : 1;
  FillTable(&litPlan, KIND_LITLEN, tables);
  FillTable(&distPlan, KIND_DISTANCE, tables + litEntries);
  return DecodeSymbols(tables, litPlan.rootBits, &litPlan, tables + litEntries, distPlan.rootBits, &distPlan) ? 1 : 0;
}

int DecodeBlock(int *last) {
  BitState bits = LoadBits();
  if (!NeedBits(&bits, 3)) return 1;
  *last = int(bits.buffer & 1);
  const uint32_t type = uint32_t(bits.buffer >> 1) & 3;
  DropBits(&bits, 3);
  StoreBits(bits);
  if (type == 0) return CopyStoredBlock();
  if (type == 1) return DecodeFixedBlock();
  if (type == 2) return DecodeDynamicBlock();
  return 2;
}

}  // namespace

int InflateEntry() {
#if VSFX_BMI2_LOOP
  if (!fastLoopKind) fastLoopKind = CpuHasBmi2() ? 2 : 1;
#endif
  g_session.windowPos = 0;
  g_session.bitBuffer = 0;
  g_session.bitCount = 0;
  int last;
  do {
    const int result = DecodeBlock(&last);
    if (result) return result;
    if (g_app.stopState) return 1;
    PumpMessages();
  } while (!last);
  FlushWindow(g_session.window, g_session.windowPos);
  return 0;
}

void FreeFixedTables() {
  MemFree(g_session.dynamicTables);
  g_session.dynamicTables = nullptr;
  g_session.dynamicTableEntries = 0;
  if (!g_session.fixedLiteralTable) return;
  MemFree(g_session.fixedLiteralTable);  // the block holding both tables
  g_session.fixedLiteralTable = nullptr;
  g_session.fixedDistanceTable = nullptr;
}
