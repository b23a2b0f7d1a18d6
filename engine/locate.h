// Finding the archive in the tail of the module file.
#pragma once
#include <stdint.h>

int ProcessArchive();
int OpenArchive();
int FindEndRecord(uint32_t searchLength);
int CheckArchiveComment();
