// Buffered archive input: one 8 KB block of the archive file in SessionState.
#pragma once
#include "core/little_endian.h"
#include "core/session.h"

// FK_NAME decodes the name into entryName; FK_RAW_NAME only reads its bytes there and keeps
// their CRC-32 in nameCrc (a local header's name, which must be the central one's bytes).
enum { FK_SKIP = 0, FK_SKIP_COMMENT = 1, FK_NAME = 2, FK_EXTRA = 3, FK_RAW_NAME = 4 };

uint32_t ReadArchiveBytes(void *destination, uint32_t count);
int SeekArchive(int64_t fileOffset);
int ReadOrSkipField(uint32_t length, int kind);
bool AllocateInputBuffer();
void FreeInputBuffer();
int NextEntryByte();
bool TopUpEntryInput();
void LimitInputToEntry();
void RestoreInputAfterEntry();


// The fast path for an entry's data: one decrement and one test per byte; NextEntryByte
// is entered only when the buffer holds nothing more of the entry. Returns -1 at the end.
inline int TakeEntryByte() {
  if (--g_session.inputCount >= 0) return *g_session.inputPtr++;
  return NextEntryByte();
}
