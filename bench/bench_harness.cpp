// The decoder's surroundings for timing it alone: the entry's data comes from memory in 8 KB
// blocks as the engine reads them from the archive (the unread bytes carried in front of the
// next block, as TopUpEntryInput does). The output stays in the window, as zlib's
// and libdeflate's stay in the buffer they are given: a timed run only counts the flushed
// bytes, and a checking run appends every flushed window to an output buffer.
#include "bench_harness.h"

#include <cstdlib>
#include <cstring>

#include "decode/inflate.h"
#include "engine/input.h"
#include "engine/session.h"
#include "output/write_entry.h"
#include "ui/app_state.h"
#include "ui/front.h"

SessionState g_session;
AppState g_app;

namespace {
const uint8_t *g_source;
size_t g_sourceLeft;
uint8_t *g_output;
size_t g_outputUsed, g_outputSize;
uint8_t g_inputArea[INPUT_CARRY_SIZE + INPUT_BLOCK_SIZE + 4];
uint8_t *const g_inputBlock = g_inputArea + INPUT_CARRY_SIZE;
}  // namespace

void *MemAlloc(uint32_t size) { return std::malloc(size); }
void MemFree(void *block) { std::free(block); }
void PumpMessages() {}

int NextEntryByte() {
  if (g_sourceLeft == 0) {
    g_session.inputCount = 0;
    return -1;
  }
  const size_t take = g_sourceLeft < size_t(INPUT_BLOCK_SIZE) ? g_sourceLeft : size_t(INPUT_BLOCK_SIZE);
  std::memcpy(g_inputBlock, g_source, take);
  g_source += take;
  g_sourceLeft -= take;
  g_session.inputPtr = g_inputBlock;
  g_session.inputCount = int32_t(take) - 1;
  return *g_session.inputPtr++;
}

bool TopUpEntryInput() {
  const int32_t left = g_session.inputCount > 0 ? g_session.inputCount : 0;
  if (g_sourceLeft == 0 || left > INPUT_CARRY_SIZE) return false;
  uint8_t carried[INPUT_CARRY_SIZE];
  std::memcpy(carried, g_session.inputPtr, size_t(left));
  const size_t take = g_sourceLeft < size_t(INPUT_BLOCK_SIZE) ? g_sourceLeft : size_t(INPUT_BLOCK_SIZE);
  std::memcpy(g_inputBlock, g_source, take);
  g_source += take;
  g_sourceLeft -= take;
  g_session.inputPtr = g_inputBlock - left;
  std::memcpy(g_session.inputPtr, carried, size_t(left));
  g_session.inputCount = int32_t(take) + left;
  return true;
}

int FlushWindow(const uint8_t *data, uint32_t count) {
  if (g_outputUsed + count > g_outputSize) return ST_DISKFULL;
  if (g_output) std::memcpy(g_output + g_outputUsed, data, count);
  g_outputUsed += count;
  return 0;
}

size_t InflateWithVsfx(const uint8_t *stream, size_t streamSize, uint8_t *output, size_t outputSize,
                       int *result) {
  g_source = stream;
  g_sourceLeft = streamSize;
  g_output = output;
  g_outputUsed = 0;
  g_outputSize = outputSize;
  g_session.inputPtr = g_inputBlock;
  g_session.inputCount = 0;
  *result = InflateEntry();
  return g_outputUsed;
}

void ReleaseVsfx() { FreeFixedTables(); }
