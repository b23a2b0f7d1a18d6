// DEFLATE (RFC 1951) decoding of one entry's data into the 32 KB output window: the blocks.
//
// Where the data is cut short, a decoder's result and the windows it has flushed depend on how
// many bits it wants before it trusts a code. Ours behaves exactly like the classic decoder with
// multi-level tables (first levels of 9 and 6 bits, 7 and 5 for the fixed code, widened and cut
// at the end-of-block code's length): ReplayClassicLevels (huffman_codes.cpp) works out, per
// symbol, how many bits those tables hold before they accept its code, and the careful path
// asks for exactly that many at the data's end. Everywhere else the data goes on, and our own
// tables (11 and 8 bits first levels, one sub-table level) serve three paths
// (inflate_symbols.cpp): the fast loop, while enough input and window room remain; word refills
// near the window's end; and byte fetches near the end of the buffered input.
//
// This file and huffman_codes.cpp run once per block and are built for size; the symbol loops
// are built for speed.
#include "decode/inflate.h"

#include "core/app_state.h"
#include "core/front.h"
#include "core/input.h"
#include "decode/bit_buffer.h"
#include "decode/code_entry.h"
#include "decode/huffman_codes.h"
#include "decode/inflate_symbols.h"
#include "output/write_entry.h"
#include "platform/platform.h"

namespace {

const uint8_t kCodeLengthOrder[PRECODE_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
// The code length symbols 16, 17 and 18: how many extra bits give the repeat count, and the
// count those bits add to.
const uint8_t kRepeatExtraBits[3] = {2, 3, 7};
const uint8_t kRepeatBase[3] = {3, 3, 11};

// ---- Blocks -----------------------------------------------------------------------------------

InflateResult CopyStoredBlock(Inflater *d) {
  BitState bits = LoadBits(d);
  DropBits(&bits, bits.count & 7);
  if (!NeedBits(&bits, 16)) return INFLATE_DATA_ERROR;
  uint32_t length = uint32_t(bits.buffer) & 0xFFFF;
  DropBits(&bits, 16);
  if (!NeedBits(&bits, 16)) return INFLATE_DATA_ERROR;
  if (length != (~uint32_t(bits.buffer) & 0xFFFF)) return INFLATE_DATA_ERROR;
  DropBits(&bits, 16);

  ArchiveInput *const input = d->input;
  uint8_t *const window = d->window;
  uint32_t pos = d->windowPos;
  while (length) {
    if (bits.count >= 8) {
      window[pos++] = uint8_t(bits.buffer);
      DropBits(&bits, 8);
      length--;
    } else if (InputAvailable(input) <= 0) {
      const int byte = TakeEntryByte(input);
      if (byte < 0) return INFLATE_DATA_ERROR;
      window[pos++] = uint8_t(byte);
      length--;
    } else {
      uint32_t chunk = uint32_t(InputAvailable(input));
      if (chunk > length) chunk = length;
      if (chunk > WINDOW_SIZE - pos) chunk = WINDOW_SIZE - pos;
      const uint8_t *from = InputNext(input);
      MemCopy(window + pos, from, chunk);
      ConsumeInputTo(input, from + chunk);
      pos += chunk;
      length -= chunk;
    }
    if (pos == WINDOW_SIZE) {
      FlushWindow(d->output, window, WINDOW_SIZE);
      pos = 0;
    }
  }
  d->windowPos = pos;
  StoreBits(d, bits);
  return INFLATE_DONE;
}

InflateResult DecodeFixedBlock(Inflater *d) {
  // The plans are cheap and the careful path reads them; the tables are built once per run.
  uint8_t lengths[MAX_LITLEN_SYMBOLS];
  for (uint32_t s = 0; s < MAX_LITLEN_SYMBOLS; s++) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  CodePlan litPlan;
  PlanCode(&litPlan, lengths, MAX_LITLEN_SYMBOLS, LITLEN_ROOT_BITS, CLASSIC_FIXED_LITLEN_BITS);
  uint8_t distLengths[30];
  for (uint32_t s = 0; s < 30; s++) distLengths[s] = 5;
  CodePlan distPlan;
  PlanCode(&distPlan, distLengths, 30, DISTANCE_ROOT_BITS, CLASSIC_FIXED_DISTANCE_BITS);
  if (!d->fixedLiteralTable) {
    const uint32_t litEntries = CountTableEntries(&litPlan);
    const uint32_t distEntries = CountTableEntries(&distPlan);
    // Both tables in one block, the literal/length table first.
    CodeEntry *tables = static_cast<CodeEntry *>(MemAlloc((litEntries + distEntries) * sizeof(CodeEntry)));
    if (!tables) return INFLATE_NO_MEMORY;
    FillTable(&litPlan, KIND_LITLEN, tables);
    FillTable(&distPlan, KIND_DISTANCE, tables + litEntries);
    d->fixedLiteralTable = tables;
    d->fixedDistanceTable = tables + litEntries;
    d->fixedLiteralBits = litPlan.rootBits;
    d->fixedDistanceBits = distPlan.rootBits;
  }
  return DecodeSymbols(d, d->fixedLiteralTable, d->fixedLiteralBits, &litPlan, d->fixedDistanceTable,
                       d->fixedDistanceBits, &distPlan);
}

// Code lengths while at least 16 of the entry's bytes stand in the buffer: one word refill per
// symbol instead of byte fetches (a symbol takes at most 7 + 7 bits), since no fetch could fail.
// Bits above count stay zero. Goes on from lengths[*index] until total or until fewer bytes
// remain; false for a repeat that runs past total.
bool TakeLengthsWithRefill(BitState *bits, const CodeEntry *precode, uint8_t *lengths, uint32_t total,
                           uint32_t *index, uint8_t *previous) {
  const uint8_t *in = InputNext(bits->input);
  const uint8_t *const inLimit = in + (InputAvailable(bits->input) - 16);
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
  ConsumeInputTo(bits->input, in);
  *index = i;
  *previous = last;
  return good;
}

// Reads the code lengths of a dynamic block into lengths; INFLATE_DONE, or the block's result.
InflateResult ReadCodeLengths(Inflater *d, uint8_t *lengths, uint32_t *litCount, uint32_t *distCount) {
  BitState bits = LoadBits(d);
  if (!NeedBits(&bits, 14)) return INFLATE_DATA_ERROR;
  *litCount = 257 + (uint32_t(bits.buffer) & 31);
  *distCount = 1 + ((uint32_t(bits.buffer) >> 5) & 31);
  const uint32_t precodeCount = 4 + ((uint32_t(bits.buffer) >> 10) & 15);
  DropBits(&bits, 14);

  uint8_t precodeLengths[PRECODE_SYMBOLS] = {};
  for (uint32_t i = 0; i < precodeCount; i++) {
    if (!NeedBits(&bits, 3)) return INFLATE_DATA_ERROR;
    precodeLengths[kCodeLengthOrder[i]] = uint8_t(bits.buffer & 7);
    DropBits(&bits, 3);
  }
  CodePlan plan;
  PlanCode(&plan, precodeLengths, PRECODE_SYMBOLS, PRECODE_ROOT_BITS, CLASSIC_PRECODE_BITS);
  if (plan.result == CODE_OVERSUBSCRIBED) return INFLATE_BAD_BLOCK;
  if (plan.result == CODE_INCOMPLETE || plan.codeCount == 0) return INFLATE_DATA_ERROR;
  CodeEntry precode[1u << PRECODE_ROOT_BITS];
  FillTable(&plan, KIND_PRECODE, precode);

  const uint32_t total = *litCount + *distCount;
  uint32_t i = 0;
  uint8_t previous = 0;
  while (i < total) {
    if (InputAvailable(bits.input) >= 16) {
      if (!TakeLengthsWithRefill(&bits, precode, lengths, total, &i, &previous)) return INFLATE_DATA_ERROR;
      continue;
    }
    const uint32_t entry = TakeCode(&bits, precode, plan.rootBits, &plan, KIND_PRECODE);
    if (!entry) return INFLATE_DATA_ERROR;
    const uint32_t symbol = entry >> CE_VALUE_SHIFT;
    if (symbol < 16) {
      lengths[i++] = previous = uint8_t(symbol);
      continue;
    }
    const uint32_t extra = kRepeatExtraBits[symbol - 16];
    if (!NeedBits(&bits, extra)) return INFLATE_DATA_ERROR;
    uint32_t repeat = kRepeatBase[symbol - 16] + uint32_t(LowBits(bits.buffer, extra));
    DropBits(&bits, extra);
    const uint8_t value = symbol == 16 ? previous : 0;
    if (i + repeat > total) return INFLATE_DATA_ERROR;
    while (repeat--) lengths[i++] = value;
    previous = value;
  }
  StoreBits(d, bits);
  return INFLATE_DONE;
}

// The dynamic blocks' tables live in one block of the decoder that is kept from block to block
// and entry to entry, and grows when a block needs more: a block of its own for every deflate
// block cost an allocation and a release each time (with some allocators a system call).
static CodeEntry *DynamicTables(Inflater *d, uint32_t entries) {
  Inflater &s = *d;
  if (entries > s.dynamicTableEntries) {
    MemFree(s.dynamicTables);
    s.dynamicTables = static_cast<CodeEntry *>(MemAlloc(entries * sizeof(CodeEntry)));
    s.dynamicTableEntries = s.dynamicTables ? entries : 0;
  }
  return s.dynamicTables;
}

InflateResult DecodeDynamicBlock(Inflater *d) {
  uint8_t lengths[MAX_LITLEN_SYMBOLS + MAX_DISTANCE_SYMBOLS];
  uint32_t litCount, distCount;
  const InflateResult result = ReadCodeLengths(d, lengths, &litCount, &distCount);
  if (result != INFLATE_DONE) return result;

  CodePlan litPlan, distPlan;
  PlanCode(&litPlan, lengths, litCount, LITLEN_ROOT_BITS, CLASSIC_LITLEN_BITS);
  if (litPlan.result == CODE_OVERSUBSCRIBED) return INFLATE_BAD_BLOCK;
  if (litPlan.result == CODE_INCOMPLETE || litPlan.codeCount == 0) return INFLATE_DATA_ERROR;

  PlanCode(&distPlan, lengths + litCount, distCount, DISTANCE_ROOT_BITS, CLASSIC_DISTANCE_BITS);
  const bool badDistances = distPlan.result == CODE_OVERSUBSCRIBED || (distPlan.codeCount == 0 && litCount > 257);
  // Both tables in one block, the literal/length table first. A failed allocation is reported
  // before a bad distance code, as when the literal/length table had a block of its own.
  const uint32_t litEntries = CountTableEntries(&litPlan);
  const uint32_t distEntries = badDistances ? 0 : CountTableEntries(&distPlan);
  CodeEntry *tables = DynamicTables(d, litEntries + distEntries);
  if (!tables) return INFLATE_NO_MEMORY;
  if (badDistances) return distPlan.result == CODE_OVERSUBSCRIBED ? INFLATE_BAD_BLOCK : INFLATE_DATA_ERROR;
  FillTable(&litPlan, KIND_LITLEN, tables);
  FillTable(&distPlan, KIND_DISTANCE, tables + litEntries);
  return DecodeSymbols(d, tables, litPlan.rootBits, &litPlan, tables + litEntries, distPlan.rootBits, &distPlan);
}

InflateResult DecodeBlock(Inflater *d, int *last) {
  BitState bits = LoadBits(d);
  if (!NeedBits(&bits, 3)) return INFLATE_DATA_ERROR;
  *last = int(bits.buffer & 1);
  const uint32_t type = uint32_t(bits.buffer >> 1) & 3;
  DropBits(&bits, 3);
  StoreBits(d, bits);
  if (type == 0) return CopyStoredBlock(d);
  if (type == 1) return DecodeFixedBlock(d);
  if (type == 2) return DecodeDynamicBlock(d);
  return INFLATE_BAD_BLOCK;
}

}  // namespace

InflateResult InflateEntry(Inflater *d) {
  d->windowPos = 0;
  d->bitBuffer = 0;
  d->bitCount = 0;
  int last;
  do {
    const InflateResult result = DecodeBlock(d, &last);
    if (result != INFLATE_DONE) return result;
    // The user's Stop is one per process (a front sets it): it ends every decoding alike.
    if (g_app.stopState) return INFLATE_DATA_ERROR;
    if (OutputPastLimit(d->output)) return INFLATE_DATA_ERROR;  // more than the entry declares
    PumpMessages();
  } while (!last);
  FlushWindow(d->output, d->window, d->windowPos);
  return INFLATE_DONE;
}

void FreeCodeTables(Inflater *d) {
  MemFree(d->dynamicTables);
  d->dynamicTables = nullptr;
  d->dynamicTableEntries = 0;
  if (!d->fixedLiteralTable) return;
  MemFree(d->fixedLiteralTable);  // the block holding both tables
  d->fixedLiteralTable = nullptr;
  d->fixedDistanceTable = nullptr;
}
