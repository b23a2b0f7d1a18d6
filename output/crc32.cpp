// The CRC-32 of ZIP: reflected polynomial 0xEDB88320, pre- and post-inverted.
#include "output/write_entry.h"

namespace {
// Filled on the first GetCrcTable call, not before.
uint32_t crcTable[256];
int crcTableBuilt;

void BuildCrcTable() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    // Runs the byte's eight bits through the reflected polynomial, lowest bit first.
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crcTable[n] = c;
  }
  crcTableBuilt = 1;
}
}  // namespace

const uint32_t *GetCrcTable() {
  if (!crcTableBuilt) BuildCrcTable();
  return crcTable;
}

uint32_t Crc32Update(uint32_t crc, const uint8_t *data, uint32_t length) {
  // Null data gives 0, whatever crc was passed.
  if (!data) return 0;
  const uint32_t *table = GetCrcTable();
  // Undoing the final inversion on entry lets a previous result be passed straight back to
  // continue it; a crc of 0 starts afresh.
  uint32_t v = crc ^ 0xFFFFFFFFu;
  while (length--) v = table[(v ^ *data++) & 0xFF] ^ (v >> 8);
  return v ^ 0xFFFFFFFFu;
}
