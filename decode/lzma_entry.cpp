// LZMA entries (ZIP method 14): a 4-byte header (the LZMA SDK version that wrote it, then the
// size of the properties, which must be 5), the 5 property bytes (lc/lp/pb in one byte, the
// dictionary size), then the raw LZMA stream, ended by its end marker when general-purpose bit
// 1 says so and otherwise by the declared size.
//
// Our own decoder, made for the Windows program's size: one loop, the range coder's range and
// code, the dictionary position and the pending match in its locals, every bit decoded by the
// one macro below. The dictionary is circular and is the output window as well: the new bytes
// are flushed from it as they stand, every LZMA_CHUNK bytes and where it wraps. It holds no
// more than the entry can use: min(dictionary size, entry size + 1), so that a small entry
// with a huge declared dictionary costs little memory.
#include "decode/lzma_entry.h"

#include "core/app_state.h"
#include "core/front.h"
#include "core/little_endian.h"
#include "platform/platform.h"

namespace {

enum {
  LZMA_HEADER_SIZE = 4,
  LZMA_PROPERTIES_SIZE = 5,
  LZMA_PROPERTIES_BYTE_END = 9 * 5 * 5,  // lc < 9, lp < 5, pb < 5
  // Bytes decoded between two flushes: the user's Stop and the progress are looked at as often
  // as inflate looks at them per block.
  LZMA_CHUNK = 65536,
  LZMA_DICTIONARY_MIN = 4096,  // as every LZMA decoder rounds a smaller dictionary up
  // Built for speed, the dictionary holds 8 bytes more than any distance reaches: the
  // word-wide match copy may write over them.
  DICTIONARY_SLACK = 8,

  // The range coder: 11-bit probabilities, each moved by a 32nd towards the bit just seen;
  // a byte more of the stream whenever the range falls under 2^24.
  PROB_BITS = 11,
  PROB_HALF = 1 << (PROB_BITS - 1),
  PROB_SHIFT = 5,
  RANGE_TOP = 1 << 24,

  STATES = 12,
  STATES_AFTER_LITERAL = 7,  // states 0..6 follow a literal: the next literal is a plain one
  POS_STATES = 16,           // 1 << the largest pb
  LEN_STATES = 4,            // distance slots depend on the match length: 2, 3, 4, 5 and more
  SLOT_BITS = 6,
  SLOT_FIRST_DIRECT = 14,    // slots from here have direct bits and the 4 align bits
  ALIGN_BITS = 4,
  MATCH_LEN_MIN = 2,
  END_MARKER = -1,           // the distance 0xFFFFFFFF

  // A length coder: the choice bits, 8 low and 8 middle lengths per position state, 256 high.
  LEN_CHOICE = 0,
  LEN_CHOICE2 = 1,
  LEN_LOW = 2,
  LEN_MID = LEN_LOW + POS_STATES * 8,
  LEN_HIGH = LEN_MID + POS_STATES * 8,
  LEN_PROBS = LEN_HIGH + 256,

  // Where each model starts in the one array of probabilities. The bit trees are indexed from
  // 1 (their root), so that the 8-entry trees waste their entry 0.
  P_IS_MATCH = 0,  // [state][position state]
  P_IS_REP0_LONG = P_IS_MATCH + STATES * POS_STATES,
  P_IS_REP = P_IS_REP0_LONG + STATES * POS_STATES,
  P_IS_REP_G0 = P_IS_REP + STATES,
  P_IS_REP_G1 = P_IS_REP_G0 + STATES,
  P_IS_REP_G2 = P_IS_REP_G1 + STATES,
  P_SLOT = P_IS_REP_G2 + STATES,  // [length state][64]
  // The reverse trees of slots 4..13, one after the other: the tree of slot s for the distance
  // base b starts at b - s - 1 (its root at b - s), 114 entries in all.
  P_SPECIAL = P_SLOT + (LEN_STATES << SLOT_BITS),
  P_ALIGN = P_SPECIAL + 114,
  P_MATCH_LEN = P_ALIGN + (1 << ALIGN_BITS),
  P_REP_LEN = P_MATCH_LEN + LEN_PROBS,
  P_LITERAL = P_REP_LEN + LEN_PROBS,  // 1846; then 0x300 per literal context
  LITERAL_PROBS = 0x300,
};

// The state after a literal: 0 after literals only, else the match kinds it remembers.
const uint8_t kStateAfterLiteral[STATES] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};

// The dictionary the entry needs: a stream never refers further back than its dictionary
// size, nor before its first byte; with an end marker the decoder may make one byte more than
// declared before it finds the data too long.
uint32_t DictionaryBytes(uint32_t dictionarySize, uint64_t size) {
  if (dictionarySize < LZMA_DICTIONARY_MIN) dictionarySize = LZMA_DICTIONARY_MIN;
  const uint64_t used = size + 1 < uint64_t(LZMA_DICTIONARY_MIN) ? uint64_t(LZMA_DICTIONARY_MIN) : size + 1;
  return used < dictionarySize ? static_cast<uint32_t>(used) : dictionarySize;
}

// The decoder's fixed parts, set once per entry.
struct LzmaModel {
  uint16_t *probs;
  uint8_t *dictionary;
  uint32_t dictionarySize;  // where it wraps
  uint32_t reach;           // the farthest a distance may reach back, once that much is decoded
  uint32_t lc, lpMask, pbMask;
};

// The range decoder. Built for speed (-O2) its functions are inlined into the decoding loop,
// where range and code stay in registers; built for size (-Os, the Windows programs) each is
// one function, called with the record.
#ifdef __OPTIMIZE_SIZE__
#define LZMA_CODER_FUNCTION __attribute__((noinline)) uint32_t
const bool kBuiltForSpeed = false;
#else
#define LZMA_CODER_FUNCTION inline __attribute__((always_inline)) uint32_t
// The paths only a build for speed has: word-wide match copies, the plain literal's own loop.
const bool kBuiltForSpeed = true;
#endif

struct RangeDecoder {
  uint32_t range;
  uint32_t code;
  // The input's unread bytes, taken here without going through the input's record (which the
  // compiler could not keep in registers): left as the input's count, synced with it when
  // they are used up and when the decoding ends.
  const uint8_t *next;
  int32_t left;
  ArchiveInput *input;
  // Set when the stream ended where the coder needed another byte (zeros stand in for it). The
  // coder is normalised after every bit, as the encoder is: a whole stream is then read to its
  // last byte and never past it, and wanting more is a stream cut short.
  bool cut;
};

// The next byte once those buffered are used up: the input reads more of the entry. The
// record's address is not passed on, so that its fields can stay in registers. (Built for
// size, every byte comes this way, straight from the input.)
LZMA_CODER_FUNCTION RefillRangeDecoder(RangeDecoder *rc) {
  ArchiveInput *const input = rc->input;
  if (kBuiltForSpeed) ConsumeInputTo(input, rc->next);
  int next = kBuiltForSpeed ? NextEntryByte(input) : TakeEntryByte(input);
  if (next < 0) {
    rc->cut = true;
    next = 0;
  }
  if (kBuiltForSpeed) {
    rc->next = InputNext(input);
    rc->left = InputAvailable(input);
  }
  return static_cast<uint32_t>(next);
}

LZMA_CODER_FUNCTION Normalise(RangeDecoder *rc) {
  if (rc->range < RANGE_TOP) {
    uint32_t next;
    if (kBuiltForSpeed && __builtin_expect(--rc->left >= 0, 1)) {
      next = *rc->next++;
    } else {
      next = RefillRangeDecoder(rc);
    }
    rc->range <<= 8;
    rc->code = (rc->code << 8) | next;
  }
  return 0;
}

// One bit with the probability at prob, which moves towards it.
LZMA_CODER_FUNCTION DecodeBit(RangeDecoder *rc, uint16_t *prob) {
  const uint32_t bound = (rc->range >> PROB_BITS) * *prob;
  uint32_t bit;
  if (rc->code < bound) {
    rc->range = bound;
    *prob = static_cast<uint16_t>(*prob + (((PROB_HALF << 1) - *prob) >> PROB_SHIFT));
    bit = 0;
  } else {
    rc->range -= bound;
    rc->code -= bound;
    *prob = static_cast<uint16_t>(*prob - (*prob >> PROB_SHIFT));
    bit = 1;
  }
  Normalise(rc);
  return bit;
}

// A symbol of a bit tree of size leaves (a power of 2), its root at tree[1], high bit first.
LZMA_CODER_FUNCTION DecodeTree(RangeDecoder *rc, uint16_t *tree, uint32_t size) {
  uint32_t node = 1;
  do node = (node << 1) | DecodeBit(rc, tree + node); while (node < size);
  return node - size;
}

// count bits of a reverse bit tree (low bit first), its root at tree[1].
LZMA_CODER_FUNCTION DecodeReverseTree(RangeDecoder *rc, uint16_t *tree, uint32_t count) {
  uint32_t node = 1, value = 0;
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t bit = DecodeBit(rc, tree + node);
    node = (node << 1) | bit;
    value |= bit << i;
  }
  return value;
}

// count bits of even probability, high bit first.
LZMA_CODER_FUNCTION DecodeDirectBits(RangeDecoder *rc, uint32_t count) {
  uint32_t value = 0;
  do {
    rc->range >>= 1;
    rc->code -= rc->range;
    const uint32_t isZero = 0 - (rc->code >> 31);  // all ones when the bit is 0
    rc->code += rc->range & isZero;
    value = (value << 1) + isZero + 1;
    Normalise(rc);
  } while (--count);
  return value;
}

// The stream's symbols, from the range decoder's start. Inlined in its one caller, which
// keeps the record on its stack (and in registers, where the coder's functions are inlined).
inline __attribute__((always_inline)) LzmaResult DecodeSymbols(const LzmaEntry *entry, const LzmaModel *model,
                                                               RangeDecoder &rc) {
  EntryOutput *const output = entry->output;

  uint16_t *const probs = model->probs;
  const uint32_t lc = model->lc, lpMask = model->lpMask, pbMask = model->pbMask;
  uint8_t *const dictionary = model->dictionary;
  const uint32_t dictionarySize = model->dictionarySize;
  const uint32_t reach = model->reach;
  // Past the declared size the output's limit stops the decoding: with an end marker, one byte
  // more than declared shows the data too long; without one, the size is where the stream ends.
  const uint64_t allowed = entry->size + (entry->endMarker ? 1 : 0);
  uint64_t made = 0;
  uint32_t pos = 0;         // where the next byte goes in the dictionary
  uint32_t flushed = 0;     // the dictionary's bytes before it are flushed
  uint32_t chunkEnd = 0;    // where the next flush is due
  uint32_t posBase = 0;     // the bytes decoded before the dictionary's start (mod 2^32)
  bool wrapped = false;     // the dictionary is full: distances may reach its whole size
  uint32_t state = 0;
  uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;  // distances - 1
  uint32_t pending = 0;     // bytes of the current match still to copy
  bool ending = false;      // the end marker is read: what is left is flushed

  for (;;) {
    if (pos >= chunkEnd) {
      if (rc.cut) return LZMA_DAMAGED;
      if (pos > flushed) FlushWindow(output, dictionary + flushed, pos - flushed);
      made += pos - flushed;
      if (OutputPastLimit(output) || output->writeState != WRITE_OK) return LZMA_DAMAGED;
      // An end marker before the declared size: the engine finds the entry short.
      if (ending || (!entry->endMarker && made == entry->size)) return LZMA_DONE;
      // The user's Stop is one per process (a front sets it): it ends every decoding alike.
      PumpMessages();
      if (g_app.stopState != STOP_NONE) return LZMA_DAMAGED;
      if (pos == dictionarySize) {
        pos = 0;
        posBase += dictionarySize;
        wrapped = true;
      }
      flushed = pos;
      chunkEnd = dictionarySize - pos < LZMA_CHUNK ? dictionarySize : pos + LZMA_CHUNK;
      if (allowed - made < chunkEnd - pos) chunkEnd = pos + static_cast<uint32_t>(allowed - made);
    }

    if (pending > 0) {
      // The match's next bytes, up to the next flush; byte by byte, as source and
      // destination may overlap.
      uint32_t count = chunkEnd - pos;
      if (count > pending) count = pending;
      pending -= count;
      uint32_t from = pos - rep0 - 1;
      if (pos <= rep0) from += dictionarySize;
      if (kBuiltForSpeed && dictionarySize - from >= count) {
        const uint8_t *source = dictionary + from;
        uint8_t *target = dictionary + pos;
        pos += count;
        if (rep0 >= 7) {
          // 8 bytes at a time where the match reaches back 8 bytes or more: each word is read
          // whole before it is written. The 8 bytes after the match are no one's history
          // (beyond the reach, in the slack): the last word may run past the match's end there,
          // and they are written again before they are flushed; it reads past the source's end
          // as far, which must stay in the dictionary too.
          const uint32_t sourceEnd = from + count;
          if (dictionarySize - pos >= DICTIONARY_SLACK && dictionarySize - sourceEnd >= DICTIONARY_SLACK) {
            do {
              __builtin_memcpy(target, source, 8);
              source += 8;
              target += 8;
            } while (count > 8 && (count -= 8));
            continue;
          }
          for (; count >= 8; count -= 8, source += 8, target += 8) __builtin_memcpy(target, source, 8);
          if (count == 0) continue;
        } else if (count >= 16) {
          // A short period repeated (runs of zeros): its first 8 bytes one by one, then that
          // word again and again, moved on by a whole number of periods (at most 8 bytes).
          for (uint32_t i = 0; i < 8; i++) target[i] = source[i];
          uint64_t word;
          __builtin_memcpy(&word, target, 8);
          const uint32_t step = 8 - 8 % (rep0 + 1);
          for (target += step, count -= step; count >= 8; target += step, count -= step) {
            __builtin_memcpy(target, &word, 8);
          }
          source = target - rep0 - 1;
          if (count == 0) continue;
        }
        do *target++ = *source++; while (--count);
      } else {
        do {
          dictionary[pos++] = dictionary[from];
          if (++from == dictionarySize) from = 0;
        } while (--count);
      }
      continue;
    }

    const uint32_t decoded = posBase + pos;
    const uint32_t posState = decoded & pbMask;
    if (!DecodeBit(&rc, probs + P_IS_MATCH + state * POS_STATES + posState)) {
      // A literal: its probabilities chosen by the previous byte's high bits and the
      // position's low bits. After a match, it is coded against the byte at rep0 as long as
      // its bits agree with that byte's (offset 0x100 selects those probabilities; 0 once
      // they differ, or from the start for a plain literal).
      const uint32_t previous = dictionary[(pos ? pos : dictionarySize) - 1];
      uint16_t *const literal = probs + P_LITERAL +
                                LITERAL_PROBS * (((decoded & lpMask) << lc) + (previous >> (8 - lc)));
      uint32_t symbol = 1;
      if (kBuiltForSpeed && state < STATES_AFTER_LITERAL) {
        // Counted, so that the compiler may unroll it.
        for (uint32_t i = 0; i < 8; i++) symbol = (symbol << 1) | DecodeBit(&rc, literal + symbol);
      } else {
        uint32_t matchByte = 0, offset = 0;
        if (state >= STATES_AFTER_LITERAL) {
          matchByte = dictionary[pos > rep0 ? pos - rep0 - 1 : pos - rep0 - 1 + dictionarySize];
          offset = 0x100;
        }
        do {
          matchByte <<= 1;
          const uint32_t matchBit = matchByte & offset;
          const uint32_t bit = DecodeBit(&rc, literal + offset + matchBit + symbol);
          symbol = (symbol << 1) | bit;
          offset &= bit ? matchBit : ~matchBit;
        } while (symbol < 0x100);
      }
      dictionary[pos++] = static_cast<uint8_t>(symbol);
      state = kStateAfterLiteral[state];
      continue;
    }

    uint16_t *lengths;
    const bool repeated = DecodeBit(&rc, probs + P_IS_REP + state);
    if (!repeated) {
      // A match: its distance follows the length.
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      lengths = probs + P_MATCH_LEN;
      state = state < STATES_AFTER_LITERAL ? 7 : 10;
    } else {
      // A repeated distance, which needs a byte before it.
      if (!wrapped && pos == 0) return LZMA_DAMAGED;
      if (!DecodeBit(&rc, probs + P_IS_REP_G0 + state)) {
        if (!DecodeBit(&rc, probs + P_IS_REP0_LONG + state * POS_STATES + posState)) {
          // The short rep: one byte at rep0.
          state = state < STATES_AFTER_LITERAL ? 9 : 11;
          pending = 1;
          continue;
        }
      } else {
        uint32_t distance;
        if (!DecodeBit(&rc, probs + P_IS_REP_G1 + state)) {
          distance = rep1;
        } else {
          if (!DecodeBit(&rc, probs + P_IS_REP_G2 + state)) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      lengths = probs + P_REP_LEN;
      state = state < STATES_AFTER_LITERAL ? 8 : 11;
    }

    // The length: 2..9 from a low tree, 10..17 from a middle one (both per position state),
    // 18..273 from the high tree.
    uint32_t length = MATCH_LEN_MIN, lengthSymbols = 8;
    uint16_t *lengthTree = lengths + LEN_LOW + posState * 8;
    if (DecodeBit(&rc, lengths + LEN_CHOICE)) {
      length += 8;
      lengthTree += LEN_MID - LEN_LOW;
      if (DecodeBit(&rc, lengths + LEN_CHOICE2)) {
        length += 8;
        lengthTree = lengths + LEN_HIGH;
        lengthSymbols = 256;
      }
    }
    length += DecodeTree(&rc, lengthTree, lengthSymbols);
    pending = length;
    if (repeated) continue;

    // The distance slot (per length state) gives the distance's top two bits and its bit
    // count; below it, slots 4..13 code their bits in their own reverse trees, larger slots in
    // direct bits and then 4 bits in the align tree.
    const uint32_t lengthState = length - MATCH_LEN_MIN < LEN_STATES ? length - MATCH_LEN_MIN : LEN_STATES - 1;
    const uint32_t slot = DecodeTree(&rc, probs + P_SLOT + (lengthState << SLOT_BITS), 1u << SLOT_BITS);
    uint32_t distance = slot;
    if (slot >= 4) {
      uint32_t count = (slot >> 1) - 1;
      distance = (2 | (slot & 1)) << count;
      if (slot < SLOT_FIRST_DIRECT) {
        distance += DecodeReverseTree(&rc, probs + P_SPECIAL + distance - slot - 1, count);
      } else {
        distance += DecodeDirectBits(&rc, count - ALIGN_BITS) << ALIGN_BITS;
        distance += DecodeReverseTree(&rc, probs + P_ALIGN, ALIGN_BITS);
      }
    }
    if (distance == static_cast<uint32_t>(END_MARKER)) {
      // The encoder's range is flushed whole after the marker: anything else is damage.
      if (rc.code != 0) return LZMA_DAMAGED;
      ending = true;
      pending = 0;
      chunkEnd = 0;
      continue;
    }
    if (distance >= reach || (!wrapped && distance >= pos)) return LZMA_DAMAGED;
    rep0 = distance;
  }
}

LzmaResult DecodeStream(const LzmaEntry *entry, const LzmaModel *model) {
  if (!entry->endMarker && entry->size == 0) return LZMA_DONE;  // the stream is not looked at
  ArchiveInput *const input = entry->input;
  RangeDecoder rc = {0xFFFFFFFFu, 0, nullptr, 0, input, false};
  for (int i = 0; i < 5; i++) {
    const int next = TakeEntryByte(input);
    if (next < 0) return LZMA_DAMAGED;
    // The encoder's first byte is always 0.
    if (i == 0 && next != 0) return LZMA_DAMAGED;
    rc.code = (rc.code << 8) | static_cast<uint32_t>(next);
  }
  rc.next = InputNext(input);
  rc.left = InputAvailable(input);
  const LzmaResult result = DecodeSymbols(entry, model, rc);
  if (kBuiltForSpeed) ConsumeInputTo(input, rc.next);
  return result;
}

#undef LZMA_CODER_FUNCTION

}  // namespace

LzmaResult DecodeLzmaEntry(const LzmaEntry *entry) {
  uint8_t header[LZMA_HEADER_SIZE + LZMA_PROPERTIES_SIZE];
  for (uint32_t i = 0; i < sizeof header; i++) {
    const int byte = TakeEntryByte(entry->input);
    if (byte < 0) return LZMA_DAMAGED;
    header[i] = static_cast<uint8_t>(byte);
  }
  uint32_t properties = header[LZMA_HEADER_SIZE];
  if (GetU16(header + 2) != LZMA_PROPERTIES_SIZE || properties >= LZMA_PROPERTIES_BYTE_END) return LZMA_DAMAGED;

  LzmaModel model;
  model.lc = properties % 9;
  properties /= 9;
  model.lpMask = (1u << (properties % 5)) - 1;
  model.pbMask = (1u << (properties / 5)) - 1;
  // At most 1846 + 0x300 << 12 probabilities: 6 MB.
  const uint32_t probCount = P_LITERAL + (LITERAL_PROBS << (model.lc + properties % 5));
  model.probs = static_cast<uint16_t *>(MemAlloc(probCount * 2));
  if (!model.probs) return LZMA_NO_MEMORY;
  for (uint32_t i = 0; i < probCount; i++) model.probs[i] = PROB_HALF;
  model.reach = DictionaryBytes(GetU32(header + LZMA_HEADER_SIZE + 1), entry->size);
  model.dictionarySize = model.reach + (kBuiltForSpeed ? DICTIONARY_SLACK : 0);
  // A dictionary of 4 GB (with its slack) is more than our allocator can count.
  model.dictionary = model.dictionarySize >= model.reach ? static_cast<uint8_t *>(MemAlloc(model.dictionarySize)) : nullptr;
  LzmaResult result = LZMA_NO_MEMORY;
  if (model.dictionary) {
    // The byte before the first one counts as 0 for the first literal's context.
    model.dictionary[model.dictionarySize - 1] = 0;
    result = DecodeStream(entry, &model);
    MemFree(model.dictionary);
  }
  MemFree(model.probs);
  return result;
}
