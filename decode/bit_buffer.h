// The decoder's bit buffer: a machine word of input bits not yet used, the first bit lowest,
// and the state kept in the session between the fast loops. Shared by the block reader, the
// careful code reader and the symbol loops.
#pragma once
#include <stdint.h>

#include "core/input.h"
#include "decode/code_entry.h"
#include "decode/inflater.h"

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

enum {
  WORD_BYTES = sizeof(BitWord),
  WORD_BITS = 8 * sizeof(BitWord),
};

inline BitWord LoadWord(const uint8_t *p) { return *reinterpret_cast<const UnalignedWord *>(p); }
inline void StoreWord(uint8_t *p, BitWord v) { *reinterpret_cast<UnalignedWord *>(p) = v; }
inline BitWord LowBits(BitWord v, uint32_t n) { return v & ((BitWord(1) << n) - 1); }

// The bit state outside the fast loops, with the input its bytes come from. Bits above count
// are kept zero there, so a byte fetched can simply be ORed in above the bits held.
struct BitState {
  BitWord buffer;
  uint32_t count;
  ArchiveInput *input;
};

inline BitState LoadBits(const Inflater *d) { return BitState{BitWord(d->bitBuffer), d->bitCount, d->input}; }
inline void StoreBits(Inflater *d, const BitState &bits) {
  d->bitBuffer = bits.buffer;
  d->bitCount = bits.count;
}

// Makes the buffer hold at least n bits (n <= 16); false when the entry's data ends first.
inline bool NeedBits(BitState *bits, uint32_t n) {
  while (bits->count < n) {
    const int byte = TakeEntryByte(bits->input);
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

// Inlined everywhere, also into the files built for size: it runs per code.
__attribute__((always_inline)) inline uint32_t Lookup(const CodeEntry *table, uint32_t rootBits, BitWord buffer) {
  uint32_t entry = table[LowBits(buffer, rootBits)].bits;
  if (entry & CE_LINK)
    entry = table[(entry >> CE_VALUE_SHIFT) +
                  LowBits(buffer >> rootBits, (entry >> CE_CODE_SHIFT) & CE_CODE_MASK)]
                .bits;
  return entry;
}
