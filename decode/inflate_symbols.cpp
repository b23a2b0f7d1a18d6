// The symbol loops of the DEFLATE decoder, built for speed: nearly all of an extraction's
// processor time is spent here. The fast loop while enough input and window room remain
// (bounds in the comment at its top), word refills near the window's end, and the careful
// path (huffman_codes.cpp) near the end of the buffered input.
#include "decode/inflate_symbols.h"

#include "core/cpu_features.h"
#include "decode/bit_buffer.h"
#include "output/write_entry.h"

namespace {

// On x86-64 the fast loop is built a second time for processors with BMI2, whose shifts and
// masks by a register count need neither CL nor a mask built first; chosen once per run.
// VSFX_INFLATE_NO_BMI2 leaves it out, so the plain loop can be tested on such a processor. The
// 64-bit Windows program leaves it out too: its 1 KB is more than that program's size budget
// can give for a few per cent of speed.
#if defined(__x86_64__) && !defined(__BMI2__) && VSFX_WIDE_BIT_BUFFER && !defined(VSFX_INFLATE_NO_BMI2) && \
    !defined(VSFX_WINDOWS_PROGRAM)
#define VSFX_BMI2_LOOP 1
#else
#define VSFX_BMI2_LOOP 0
#endif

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
uint32_t CopyMatchCarefully(Inflater *d, uint32_t pos, uint32_t distance, uint32_t length) {
  uint8_t *const window = d->window;
  uint32_t src = (pos - distance) & (WINDOW_SIZE - 1);
  while (length) {
    const uint32_t further = src > pos ? src : pos;
    uint32_t chunk = WINDOW_SIZE - further;
    if (chunk > length) chunk = length;
    CopyForward(window + pos, window + src, chunk);
    pos += chunk;
    src += chunk;
    if (pos == WINDOW_SIZE) {
      FlushWindow(d->output, window, WINDOW_SIZE);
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
inline uint8_t *CopyMatchFast(Inflater *d, uint8_t *window, uint8_t *out, uint32_t distance, uint32_t length) {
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
  return window + CopyMatchCarefully(d, pos, distance, length);
}

// ---- Symbols ----------------------------------------------------------------------------------

// The fast loop's bounds, derived (the comment on RunFastLoop says why each holds).
enum {
  MAX_MATCH_LENGTH = 258,
  // A round writes at most two literals, or one literal and a match.
  FAST_WINDOW_MARGIN = 2 + MAX_MATCH_LENGTH + MATCH_SLACK,
  // A refill reads one word and moves on by at most a word less one byte.
  REFILL_ADVANCE_MAX = WORD_BYTES - 1,
  // Refills in one round of the fast loop (two literals or a length and a distance), and the
  // one before the first round; TakeSymbolsNearWindowEnd makes three per symbol.
  FAST_ROUND_REFILLS = VSFX_WIDE_BIT_BUFFER ? 2 : 4,
  FAST_LOOP_REFILLS = FAST_ROUND_REFILLS + 1,
  NEAR_END_REFILLS = 3,
  // The most bytes read from where a round starts: every refill's advance and one more word.
  FAST_LOOP_READ_MAX = FAST_LOOP_REFILLS * REFILL_ADVANCE_MAX + WORD_BYTES,
  NEAR_END_READ_MAX = NEAR_END_REFILLS * REFILL_ADVANCE_MAX + WORD_BYTES,
  // The paths above run while this many of the entry's bytes stand in the buffer: as many as
  // a top-up can carry in front of the next block, so that one always gives them room again.
  FAST_INPUT_MARGIN = INPUT_CARRY_SIZE,
};
static_assert(int(FAST_LOOP_READ_MAX) <= int(FAST_INPUT_MARGIN), "a fast round reads only buffered bytes");
static_assert(int(NEAR_END_READ_MAX) <= int(FAST_INPUT_MARGIN), "a symbol near the window's end too");
static_assert(int(FAST_INPUT_MARGIN) - 1 <= int(INPUT_CARRY_SIZE), "a top-up carries what is left");
static_assert(int(COPY_SLACK) <= int(MATCH_SLACK), "the window margin covers the word copies' slack");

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
// - input: at least FAST_INPUT_MARGIN of the entry's bytes stand in the buffer. A refill reads
//   one word and moves on by at most REFILL_ADVANCE_MAX bytes. A round refills at most
//   FAST_ROUND_REFILLS times, the first round once more before it starts: at most
//   FAST_LOOP_READ_MAX bytes read (29 on 64 bits, 19 on 32), all the entry's, so the careful
//   path would have found every bit it asks for too and no fetch can fail.
// - window: out <= WINDOW_SIZE - FAST_WINDOW_MARGIN. A round writes at most two literals, or one
//   literal and a match of up to 258 bytes whose word copies reach MATCH_SLACK bytes further, so
//   it never reaches the window's end and never flushes.
// - bits: after a refill the buffer holds at least WORD_BITS - 8 bits (56 or 24); a lookup needs
//   15, a length code with its extra bits 20, a distance code with its extra bits 28.
// Returns FAST_GOING when a bound stops it, FAST_END after the end-of-block code.
// Always inlined, so that the BMI2 build below gets a copy of its own.
__attribute__((always_inline)) inline int RunFastLoop(Inflater *d, const CodeEntry *litTable,
                                                      const CodeEntry *distTable, uint32_t *windowPos,
                                                      BitState *bits) {
  const uint32_t litBits = LITLEN_ROOT_BITS;
  uint8_t *const window = d->window;
  uint8_t *out = window + *windowPos;
  uint8_t *const outLimit = window + (WINDOW_SIZE - FAST_WINDOW_MARGIN);
  const uint8_t *in = InputNext(bits->input);
  const uint8_t *const inLimit = in + (InputAvailable(bits->input) - FAST_INPUT_MARGIN);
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
    out = CopyMatchFast(d, window, out, distance, length);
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
    out = CopyMatchFast(d, window, out, distance, length);
    VSFX_REFILL();
  } while (in <= inLimit && out <= outLimit);
#endif
  bits->buffer = LowBits(buffer, count);
  bits->count = count;
  ConsumeInputTo(bits->input, in);
  *windowPos = uint32_t(out - window);
  return state;
}

// Symbols at the window's end, while input is to spare: word refills and match copies that
// flush. Runs until the window has been handed over and the fast loop's room is back, or input
// runs short. NEAR_END_REFILLS per symbol read at most NEAR_END_READ_MAX of the
// FAST_INPUT_MARGIN bytes.
int TakeSymbolsNearWindowEnd(Inflater *d, const CodeEntry *litTable, const CodeEntry *distTable,
                             uint32_t *windowPos, BitState *bits) {
  const uint32_t litBits = LITLEN_ROOT_BITS;
  uint8_t *const window = d->window;
  const uint8_t *in = InputNext(bits->input);
  const uint8_t *const inLimit = in + (InputAvailable(bits->input) - FAST_INPUT_MARGIN);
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
      window[pos++] = uint8_t(entry >> CE_VALUE_SHIFT);
      if (pos == WINDOW_SIZE) {
        FlushWindow(d->output, window, WINDOW_SIZE);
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
    pos = CopyMatchCarefully(d, pos, distance, length);
  } while (in <= inLimit && pos > WINDOW_SIZE - FAST_WINDOW_MARGIN);
  bits->buffer = LowBits(buffer, count);
  bits->count = count;
  ConsumeInputTo(bits->input, in);
  *windowPos = pos;
  return state;
}

#undef VSFX_REFILL

#if VSFX_BMI2_LOOP
__attribute__((target("bmi2"))) int RunFastLoopBmi2(Inflater *d, const CodeEntry *litTable,
                                                    const CodeEntry *distTable, uint32_t *windowPos,
                                                    BitState *bits) {
  return RunFastLoop(d, litTable, distTable, windowPos, bits);
}
int fastLoopKind;  // 0 not chosen yet, 1 plain, 2 BMI2
#endif

}  // namespace

InflateResult DecodeSymbols(Inflater *d, const CodeEntry *litTable, uint32_t litBits, CodePlan *litPlan,
                            const CodeEntry *distTable, uint32_t distBits, CodePlan *distPlan) {
#if VSFX_BMI2_LOOP
  if (!fastLoopKind) fastLoopKind = CpuHasBmi2() ? 2 : 1;
#endif
  ArchiveInput *const input = d->input;
  uint8_t *const window = d->window;
  uint32_t pos = d->windowPos;
  BitState bits = LoadBits(d);
  for (;;) {
    // The window is flushed at least once per round of the fast path: output beyond the
    // entry's declared size stops the block there (the entry is then damaged).
    if (OutputPastLimit(d->output)) return INFLATE_DATA_ERROR;
    if (InputAvailable(input) < FAST_INPUT_MARGIN) TopUpEntryInput(input);
    if (InputAvailable(input) >= FAST_INPUT_MARGIN && pos <= WINDOW_SIZE - FAST_WINDOW_MARGIN) {
#if VSFX_BMI2_LOOP
      const int state = fastLoopKind == 2 ? RunFastLoopBmi2(d, litTable, distTable, &pos, &bits)
                                          : RunFastLoop(d, litTable, distTable, &pos, &bits);
#else
      const int state = RunFastLoop(d, litTable, distTable, &pos, &bits);
#endif
      if (state == FAST_BAD) return INFLATE_DATA_ERROR;
      if (state == FAST_END) break;
    }

    if (InputAvailable(input) >= FAST_INPUT_MARGIN) {
      const int state = TakeSymbolsNearWindowEnd(d, litTable, distTable, &pos, &bits);
      if (state == FAST_BAD) return INFLATE_DATA_ERROR;
      if (state == FAST_END) break;
      continue;
    }

    // The careful path: one symbol. It asks for exactly the bits the classic multi-level
    // tables (9 and 6 bits first levels) would hold before they accept each code, so that data
    // cut short fails at the same symbol, with the same windows written out before it, as it
    // always has with this program: our wider tables alone would decode further (or stop
    // sooner) at the end of the data, and an entry's result would depend on the table layout.
    uint32_t entry = TakeCode(&bits, litTable, litBits, litPlan, KIND_LITLEN);
    if (!entry) return INFLATE_DATA_ERROR;
    if (entry & CE_LITERAL) {
      window[pos++] = uint8_t(entry >> CE_VALUE_SHIFT);
      if (pos == WINDOW_SIZE) {
        FlushWindow(d->output, window, WINDOW_SIZE);
        pos = 0;
      }
      continue;
    }
    if (entry & CE_SPECIAL) break;
    uint32_t extra = uint8_t(entry) - ((entry >> CE_CODE_SHIFT) & CE_CODE_MASK);
    if (!NeedBits(&bits, extra)) return INFLATE_DATA_ERROR;
    const uint32_t length = (entry >> CE_VALUE_SHIFT) + uint32_t(LowBits(bits.buffer, extra));
    DropBits(&bits, extra);
    entry = TakeCode(&bits, distTable, distBits, distPlan, KIND_DISTANCE);
    if (!entry) return INFLATE_DATA_ERROR;
    extra = uint8_t(entry) - ((entry >> CE_CODE_SHIFT) & CE_CODE_MASK);
    if (!NeedBits(&bits, extra)) return INFLATE_DATA_ERROR;
    const uint32_t distance = (entry >> CE_VALUE_SHIFT) + uint32_t(LowBits(bits.buffer, extra));
    DropBits(&bits, extra);
    pos = CopyMatchCarefully(d, pos, distance, length);
  }
  d->windowPos = pos;
  StoreBits(d, bits);
  return INFLATE_DONE;
}
