// The decoder's surroundings for timing it alone. The entry's data is handed over in the
// pieces the engine's input gives it: 8 KB blocks, with the unread bytes of one carried in
// front of the next (TopUpEntryInput). By default the blocks are shown where the stream
// already lies in memory, as zlib and libdeflate read it there; with VSFX_BENCH_COPY_INPUT=1
// each block is first copied into a buffer, as a file read would (the cost of reading the
// archive is in bench/extract.sh). The output stays in the window, as zlib's and libdeflate's
// stay in the buffer they are given: a timed run only counts the flushed bytes, and a checking
// run appends every flushed window to an output buffer.
#include "bench_harness.h"

#include <cstdlib>
#include <cstring>

#include "core/app_state.h"
#include "core/front.h"
#include "core/input.h"
#include "decode/inflate.h"
#include "decode/lzma_entry.h"
#include "output/write_entry.h"

AppState g_app;

namespace {
const uint8_t *g_source;
size_t g_sourceLeft;
uint8_t *g_output;
size_t g_outputUsed, g_outputSize;
uint8_t g_inputArea[INPUT_CARRY_SIZE + INPUT_BLOCK_SIZE + 4];
uint8_t *const g_inputBlock = g_inputArea + INPUT_CARRY_SIZE;
const bool g_copyInput = std::getenv("VSFX_BENCH_COPY_INPUT") != nullptr;
ArchiveInput g_input;
EntryOutput g_entryOutput;
Inflater g_decoder;
}  // namespace

void *MemAlloc(uint32_t size) { return std::malloc(size); }
void MemFree(void *block) { std::free(block); }
void PumpMessages() {}

namespace {

// The next block, at most INPUT_BLOCK_SIZE bytes, after the carried bytes: in place, or copied
// behind them into the buffer. Returns its size.
size_t NextBlock(ArchiveInput *in, int32_t carried) {
  const size_t take = g_sourceLeft < size_t(INPUT_BLOCK_SIZE) ? g_sourceLeft : size_t(INPUT_BLOCK_SIZE);
  if (g_copyInput) {
    std::memmove(g_inputBlock - carried, in->next, size_t(carried));
    std::memcpy(g_inputBlock, g_source, take);
    in->next = g_inputBlock - carried;
  } else {
    in->next = const_cast<uint8_t *>(g_source) - carried;
  }
  g_source += take;
  g_sourceLeft -= take;
  return take;
}

}  // namespace

int NextEntryByte(ArchiveInput *in) {
  if (g_sourceLeft == 0) {
    in->count = 0;
    return -1;
  }
  in->count = int32_t(NextBlock(in, 0)) - 1;
  return *in->next++;
}

bool TopUpEntryInput(ArchiveInput *in) {
  const int32_t left = in->count > 0 ? in->count : 0;
  if (g_sourceLeft == 0 || left > INPUT_CARRY_SIZE) return false;
  in->count = int32_t(NextBlock(in, left)) + left;
  return true;
}

int FlushWindow(EntryOutput *, const uint8_t *data, uint32_t count) {
  if (g_outputUsed + count > g_outputSize) return ST_CANNOT_WRITE;
  if (g_output) std::memcpy(g_output + g_outputUsed, data, count);
  g_outputUsed += count;
  return 0;
}

namespace {

void StartSource(const uint8_t *stream, size_t streamSize, uint8_t *output, size_t outputSize) {
  g_source = stream;
  g_sourceLeft = streamSize;
  g_output = output;
  g_outputUsed = 0;
  g_outputSize = outputSize;
  g_input.next = g_inputBlock;
  g_input.count = 0;
  g_entryOutput.limit = ~uint64_t(0);  // the decoder alone has no limit
}

}  // namespace

size_t InflateWithVsfx(const uint8_t *stream, size_t streamSize, uint8_t *output, size_t outputSize,
                       int *result) {
  StartSource(stream, streamSize, output, outputSize);
  g_decoder.input = &g_input;
  g_decoder.output = &g_entryOutput;
  *result = InflateEntry(&g_decoder);
  return g_outputUsed;
}

size_t LzmaWithVsfx(const uint8_t *entry, size_t entrySize, uint64_t declared, uint8_t *output,
                    size_t outputSize, int *result) {
  StartSource(entry, entrySize, output, outputSize);
  const LzmaEntry lzma = {&g_input, &g_entryOutput, declared, 1};
  *result = DecodeLzmaEntry(&lzma);
  return g_outputUsed;
}

void ReleaseVsfx() { FreeCodeTables(&g_decoder); }
