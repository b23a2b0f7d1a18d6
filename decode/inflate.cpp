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
#include "core/session.h"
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
  g_session.windowPos = 0;
  g_session.bitBuffer = 0;
  g_session.bitCount = 0;
  int last;
  do {
    const int result = DecodeBlock(&last);
    if (result) return result;
    if (g_app.stopState) return 1;
    if (g_session.bytesDone > g_session.outputLimit) return 1;  // more than the entry declares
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
