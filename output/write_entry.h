// Writing one entry through the 32 KB output window, with its CRC-32.
#pragma once
#include <stdint.h>

int ExtractEntry();
int FlushWindow(const uint8_t *data, uint32_t count);  // 0, or ST_DISKFULL
void DeleteOutputFile(const char *path);

uint32_t Crc32Update(uint32_t crc, const uint8_t *data, uint32_t length);
const uint32_t *GetCrcTable();
void UseCrcTablesOnly(bool tablesOnly);  // for tests: the table code even where folding is possible
