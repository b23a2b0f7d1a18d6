// The CRC-32 of ZIP, used for every entry's data, for names (the Unicode Path field) and by
// the cipher's key schedule.
#pragma once
#include <stdint.h>

uint32_t Crc32Update(uint32_t crc, const uint8_t *data, uint32_t length);
const uint32_t *GetCrcTable();
void UseCrcTablesOnly(bool tablesOnly);  // for tests: the table code even where folding is possible
