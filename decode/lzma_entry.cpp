// LZMA entries (ZIP method 14): a 4-byte header (the LZMA SDK version that wrote it, then the
// size of the properties, which must be 5), the 5 property bytes (lc/lp/pb in one byte, the
// dictionary size), then the raw LZMA stream, ended by its end marker when general-purpose bit
// 1 says so and otherwise by the declared size.
//
// The LZMA SDK's decoder (third_party/lzma-sdk) decodes into a circular dictionary; that
// dictionary is our output window as well: each call's new bytes are flushed from it as they
// stand, with no copy. It holds no more than the entry can use: min(dictionary size, entry size
// + 1), so that a small entry with a huge declared dictionary costs little memory.
#include "decode/lzma_entry.h"

#include "core/app_state.h"
#include "core/front.h"
#include "core/little_endian.h"
#include "platform/platform.h"
#include "third_party/lzma-sdk/LzmaDec.h"

namespace {

enum {
  LZMA_HEADER_SIZE = 4,
  // Bytes decoded between two flushes: the user's Stop and the progress are looked at as often
  // as inflate looks at them per block.
  LZMA_CHUNK = 65536,
  LZMA_DICTIONARY_MIN = 4096,  // as the decoder itself rounds a smaller dictionary up
};

void *AllocateForLzma(ISzAllocPtr, size_t size) {
  // Our allocator counts in 32 bits; the probability tables never come near that.
  return size <= 0xFFFFFFFFu ? MemAlloc(static_cast<uint32_t>(size)) : nullptr;
}
void FreeForLzma(ISzAllocPtr, void *block) { MemFree(block); }
const ISzAlloc kLzmaAllocator = {AllocateForLzma, FreeForLzma};

// The dictionary the entry needs: a stream never refers further back than its dictionary
// size, nor before its first byte; with an end marker the decoder may make one byte more than
// declared before it finds the data too long.
uint32_t DictionaryBytes(uint32_t dictionarySize, uint64_t size) {
  const uint64_t used = size + 1 < uint64_t(LZMA_DICTIONARY_MIN) ? uint64_t(LZMA_DICTIONARY_MIN) : size + 1;
  return used < dictionarySize ? static_cast<uint32_t>(used) : dictionarySize;
}

// Gives the decoder the next bytes of the entry when it has used up those buffered. False when
// the entry's data is at its end (or the file is).
bool RefillLzmaInput(ArchiveInput *input) {
  if (InputAvailable(input) > 0) return true;
  return TopUpEntryInput(input);
}

LzmaResult DecodeStream(const LzmaEntry *entry, CLzmaDec *decoder) {
  ArchiveInput *const input = entry->input;
  EntryOutput *const output = entry->output;
  // Past the declared size the output's limit stops the decoding: with an end marker, one byte
  // more than declared shows the data too long; without one, the size is where the stream ends.
  const uint64_t allowed = entry->size + (entry->endMarker ? 1 : 0);
  uint64_t made = 0;
  for (;;) {
    if (!entry->endMarker && made == entry->size) return LZMA_DONE;  // what follows is ignored
    if (decoder->dicPos == decoder->dicBufSize) decoder->dicPos = 0;
    const SizeT start = decoder->dicPos;
    SizeT room = decoder->dicBufSize - start;
    if (room > LZMA_CHUNK) room = LZMA_CHUNK;
    if (room > allowed - made) room = static_cast<SizeT>(allowed - made);

    const int32_t available = InputAvailable(input);
    const uint8_t *from = InputNext(input);
    SizeT taken = available > 0 ? static_cast<SizeT>(available) : 0;
    ELzmaStatus status;
    const SRes decoded = LzmaDec_DecodeToDic(decoder, start + room, from, &taken, LZMA_FINISH_ANY, &status);
    if (taken > 0) ConsumeInputTo(input, from + taken);
    const uint32_t produced = static_cast<uint32_t>(decoder->dicPos - start);
    if (produced > 0) FlushWindow(output, decoder->dic + start, produced);
    made += produced;
    if (decoded != SZ_OK || OutputPastLimit(output) || output->writeState != WRITE_OK) return LZMA_DAMAGED;
    // An end marker before the declared size: the engine finds the entry short.
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) return LZMA_DONE;
    if (status == LZMA_STATUS_NEEDS_MORE_INPUT && !RefillLzmaInput(input)) {
      // Cut short, unless the stream without a marker has just made its last byte.
      return !entry->endMarker && made == entry->size ? LZMA_DONE : LZMA_DAMAGED;
    }
    // The user's Stop is one per process (a front sets it): it ends every decoding alike.
    PumpMessages();
    if (g_app.stopState != STOP_NONE) return LZMA_DAMAGED;
  }
}

}  // namespace

LzmaResult DecodeLzmaEntry(const LzmaEntry *entry) {
  uint8_t header[LZMA_HEADER_SIZE + LZMA_PROPS_SIZE];
  for (uint32_t i = 0; i < sizeof header; i++) {
    const int byte = TakeEntryByte(entry->input);
    if (byte < 0) return LZMA_DAMAGED;
    header[i] = static_cast<uint8_t>(byte);
  }
  if (GetU16(header + 2) != LZMA_PROPS_SIZE) return LZMA_DAMAGED;

  CLzmaDec decoder;
  LzmaDec_CONSTRUCT(&decoder);
  const SRes made = LzmaDec_AllocateProbs(&decoder, header + LZMA_HEADER_SIZE, LZMA_PROPS_SIZE, &kLzmaAllocator);
  if (made != SZ_OK) return made == SZ_ERROR_MEM ? LZMA_NO_MEMORY : LZMA_DAMAGED;
  const uint32_t dictionaryBytes = DictionaryBytes(decoder.prop.dicSize, entry->size);
  decoder.dic = static_cast<Byte *>(MemAlloc(dictionaryBytes));
  LzmaResult result = LZMA_NO_MEMORY;
  if (decoder.dic) {
    decoder.dicBufSize = dictionaryBytes;
    LzmaDec_Init(&decoder);
    result = DecodeStream(entry, &decoder);
    MemFree(decoder.dic);
  }
  LzmaDec_FreeProbs(&decoder, &kLzmaAllocator);
  return result;
}
