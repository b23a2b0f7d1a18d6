// CRC-32 by carry-less multiplication, used by Crc32Update when the processor has it
// (CpuHasCarrylessMultiply).
#pragma once
#include <stdint.h>

// Per distance: the constant for a block's higher powers, then for its lower ones.
struct CrcFoldConstants {
  uint64_t by64[2];  // 64 bytes on
  uint64_t by16[2];  // 16 bytes on
};

// Folds length bytes (a multiple of 16, at least 16) into 16 bytes whose CRC, run from a zero
// register, is the register after the data run from start.
void FoldCrcBlocks(uint32_t start, const uint8_t *data, uint32_t length, const CrcFoldConstants *constants,
                   uint8_t *folded);
