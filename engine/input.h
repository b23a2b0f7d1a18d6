// Buffered archive input: one 8 KB block of the archive file in SessionState.
#pragma once
#include "engine/session.h"

enum { FK_SKIP = 0, FK_SKIP_COMMENT = 1, FK_NAME = 2, FK_EXTRA = 3 };

uint32_t ReadArchiveBytes(void *destination, uint32_t count);
int SeekArchive(int64_t fileOffset);
int ReadOrSkipField(uint32_t length, int kind);
bool AllocateInputBuffer();
void FreeInputBuffer();
int NextEntryByte();
bool TopUpEntryInput();
void LimitInputToEntry();
void RestoreInputAfterEntry();

inline uint32_t GetU16(const uint8_t *p) { return p[0] | (uint32_t(p[1]) << 8); }
inline uint32_t GetU32(const uint8_t *p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The fast path for an entry's data: one decrement and one test per byte; NextEntryByte
// is entered only when the buffer holds nothing more of the entry. Returns -1 at the end.
inline int TakeEntryByte() {
  if (--g_session.inputCount >= 0) return *g_session.inputPtr++;
  return NextEntryByte();
}
