// Buffered archive input. Invariants kept by every operation here:
//  - inputBuffer holds the block of the file that starts at blockOffset (a multiple of 8192);
//  - inputPtr points into it and inputCount bytes from there are unread (<= 0: used up);
//  - the open file's own position is just after the block last read.
// Bytes of an entry may also stand just before the block, carried over from the one before
// (TopUpEntryInput); positions are still counted from the block's start, so they come out
// negative there, which is their right place in the file.
#include "core/input.h"
#include "core/cipher.h"

static int32_t ReadBlock() {
  return static_cast<int32_t>(
      FileRead(g_session.inputBuffer, 1, INPUT_BLOCK_SIZE, g_session.archiveFile));
}

int SeekArchive(int64_t fileOffset) {
  SessionState &s = g_session;
  if (fileOffset < 0) return ST_FATAL;
  int32_t within = static_cast<int32_t>(fileOffset % INPUT_BLOCK_SIZE);
  int64_t start = fileOffset - within;
  if (start == s.blockOffset) {
    s.inputCount = s.inputCount + static_cast<int32_t>(s.inputPtr - s.inputBuffer) - within;
    s.inputPtr = s.inputBuffer + within;
    return ST_OK;
  }
  FileSeek(s.archiveFile, start, SEEK_FROM_BEGIN);
  s.blockOffset = FileTell(s.archiveFile);
  s.inputCount = ReadBlock();
  if (s.inputCount == 0) return ST_EOF;
  s.inputPtr = s.inputBuffer + within;
  s.inputCount -= within;
  return ST_OK;
}

uint32_t ReadArchiveBytes(void *destination, uint32_t count) {
  SessionState &s = g_session;
  uint8_t *d = static_cast<uint8_t *>(destination);
  uint32_t remaining = count;
  while (remaining > 0) {
    if (s.inputCount <= 0) {
      s.inputCount = ReadBlock();
      if (s.inputCount == 0) return count - remaining;
      s.blockOffset += INPUT_BLOCK_SIZE;
      s.inputPtr = s.inputBuffer;
    }
    uint32_t take = remaining < static_cast<uint32_t>(s.inputCount)
                        ? remaining
                        : static_cast<uint32_t>(s.inputCount);
    MemCopy(d, s.inputPtr, take);
    s.inputPtr += take;
    d += take;
    s.inputCount -= static_cast<int32_t>(take);
    remaining -= take;
  }
  return count;
}

bool AllocateInputBuffer() {
  uint8_t *block = static_cast<uint8_t *>(MemAlloc(INPUT_CARRY_SIZE + INPUT_BLOCK_SIZE + 4));
  if (!block) return false;
  g_session.inputBuffer = block + INPUT_CARRY_SIZE;
  g_session.blockEnd = g_session.inputBuffer + INPUT_BLOCK_SIZE;
  g_session.inputPtr = g_session.inputBuffer;
  return true;
}

void FreeInputBuffer() {
  if (g_session.inputBuffer) MemFree(g_session.inputBuffer - INPUT_CARRY_SIZE);
  g_session.inputBuffer = nullptr;
  g_session.blockEnd = nullptr;
}

// Reads the next block of the file as the entry's next bytes, fenced at the entry's end and
// decrypted. False, with nothing changed, when the file gives nothing more.
static bool ReadEntryBlock() {
  SessionState &s = g_session;
  const int32_t got = ReadBlock();
  if (got == 0) return false;
  s.blockOffset += INPUT_BLOCK_SIZE;
  s.inputPtr = s.inputBuffer;
  s.inputCount = got;
  LimitInputToEntry();
  if (s.currentEntry->flags & EI_ENCRYPTED) DecryptBytes(s.inputPtr, s.inputCount);
  return true;
}

int NextEntryByte() {
  SessionState &s = g_session;
  if (s.compressedLeft <= 0) {
    // Stays at or below zero: every further call returns -1 again.
    if (s.compressedLeft > -0x7FFFFFFF) s.compressedLeft--;
    s.inputCount = 0;
    return -1;
  }
  if (!ReadEntryBlock()) {
    s.inputCount = 0;
    return -1;
  }
  s.inputCount--;
  return *s.inputPtr++;
}

// Near the end of the block while the entry goes on in the file: its unread bytes (at most
// INPUT_CARRY_SIZE) move to just before the block and the next block is read behind them, so
// the decoder's word-wide paths see one run instead of going byte by byte across the seam.
// Each byte is still decrypted once. False, with nothing changed, when the entry's data ends in
// this block or the file gives nothing more.
bool TopUpEntryInput() {
  SessionState &s = g_session;
  const int32_t left = s.inputCount > 0 ? s.inputCount : 0;
  if (s.compressedLeft <= 0 || left > INPUT_CARRY_SIZE) return false;
  uint8_t carried[INPUT_CARRY_SIZE];
  MemCopy(carried, s.inputPtr, uint32_t(left));
  if (!ReadEntryBlock()) return false;
  s.inputPtr -= left;
  s.inputCount += left;
  MemCopy(s.inputPtr, carried, uint32_t(left));
  return true;
}

void LimitInputToEntry() {
  SessionState &s = g_session;
  if (s.inputCount < 0) s.inputCount = 0;  // a used-up buffer holds nothing of the entry
  if (s.compressedLeft < s.inputCount) {
    if (s.compressedLeft < 0) s.compressedLeft = 0;
    const int32_t left = static_cast<int32_t>(s.compressedLeft);  // below inputCount
    s.afterEntryPtr = s.inputPtr + left;
    s.afterEntryCount = s.inputCount - left;
    s.inputCount = left;
  } else {
    s.afterEntryCount = 0;
  }
  s.compressedLeft -= s.inputCount;
}

void RestoreInputAfterEntry() {
  SessionState &s = g_session;
  if (s.inputCount > 0) s.compressedLeft += s.inputCount;
  if (s.afterEntryCount > 0) {
    // The entry's unread bytes were all buffered then: compressedLeft is at most a block.
    const int32_t left = static_cast<int32_t>(s.compressedLeft);
    s.inputCount = s.afterEntryCount + left;
    s.inputPtr = s.afterEntryPtr - left;
    s.afterEntryCount = 0;
  } else if (s.inputCount < 0) {
    s.inputCount = 0;
  }
}
