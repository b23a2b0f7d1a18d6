// Buffered archive input. Invariants kept by every operation here:
//  - buffer holds the block of the file that starts at blockOffset (a multiple of 8192);
//  - next points into it and count bytes from there are unread (<= 0: used up);
//  - the open file's own position is just after the block last read.
// Bytes of an entry may also stand just before the block, carried over from the one before
// (TopUpEntryInput); positions are still counted from the block's start, so they come out
// negative there, which is their right place in the file.
#include "core/input.h"

static int32_t ReadBlock(ArchiveInput *in) {
  return static_cast<int32_t>(FileRead(in->buffer, 1, INPUT_BLOCK_SIZE, in->file));
}

int SeekArchive(ArchiveInput *in, int64_t fileOffset) {
  if (fileOffset < 0) return ST_FATAL;
  int32_t within = static_cast<int32_t>(fileOffset % INPUT_BLOCK_SIZE);
  int64_t start = fileOffset - within;
  if (start == in->blockOffset) {
    in->count = in->count + static_cast<int32_t>(in->next - in->buffer) - within;
    in->next = in->buffer + within;
    return ST_OK;
  }
  FileSeek(in->file, start, SEEK_FROM_BEGIN);
  in->blockOffset = FileTell(in->file);
  in->count = ReadBlock(in);
  if (in->count == 0) return ST_EOF;
  in->next = in->buffer + within;
  in->count -= within;
  return ST_OK;
}

int SkipArchiveBytes(ArchiveInput *in, uint32_t length) {
  // A length is at most 65535 and the position lies in the file: the sum cannot wrap.
  return SeekArchive(in, InputFileOffset(in) + length);
}

uint32_t ReadArchiveBytes(ArchiveInput *in, void *destination, uint32_t count) {
  uint8_t *d = static_cast<uint8_t *>(destination);
  uint32_t remaining = count;
  while (remaining > 0) {
    if (in->count <= 0) {
      in->count = ReadBlock(in);
      if (in->count == 0) return count - remaining;
      in->blockOffset += INPUT_BLOCK_SIZE;
      in->next = in->buffer;
    }
    uint32_t take = remaining < static_cast<uint32_t>(in->count)
                        ? remaining
                        : static_cast<uint32_t>(in->count);
    MemCopy(d, in->next, take);
    in->next += take;
    d += take;
    in->count -= static_cast<int32_t>(take);
    remaining -= take;
  }
  return count;
}

int32_t ReadBlockAt(ArchiveInput *in, int64_t fileOffset, uint32_t length) {
  FileSeek(in->file, fileOffset, SEEK_FROM_BEGIN);
  in->blockOffset = FileTell(in->file);
  in->count = static_cast<int32_t>(FileRead(in->buffer, 1, length, in->file));
  in->next = in->buffer;
  return in->count;
}

void MoveWithinBlock(ArchiveInput *in, int32_t at) {
  in->count -= at - static_cast<int32_t>(in->next - in->buffer);
  in->next = in->buffer + at;
}

enum { LOOKAHEAD = 3 };  // a signature's bytes after its first

void CarryLookahead(ArchiveInput *in) { MemCopy(in->blockEnd, in->buffer, LOOKAHEAD); }
void ClearLookahead(ArchiveInput *in) { MemFill(in->blockEnd, 0, LOOKAHEAD); }

InputMark MarkInput(const ArchiveInput *in) { return InputMark{in->blockOffset, in->next, in->count}; }

void ReturnToMark(ArchiveInput *in, const InputMark &mark) {
  FileSeek(in->file, mark.blockOffset, SEEK_FROM_BEGIN);
  in->blockOffset = FileTell(in->file);
  FileRead(in->buffer, 1, INPUT_BLOCK_SIZE, in->file);
  in->next = mark.next;
  in->count = mark.count;
}

bool AllocateInputBuffer(ArchiveInput *in) {
  uint8_t *block = static_cast<uint8_t *>(MemAlloc(INPUT_CARRY_SIZE + INPUT_BLOCK_SIZE + 4));
  if (!block) return false;
  in->buffer = block + INPUT_CARRY_SIZE;
  in->blockEnd = in->buffer + INPUT_BLOCK_SIZE;
  in->next = in->buffer;
  return true;
}

void FreeInputBuffer(ArchiveInput *in) {
  if (in->buffer) MemFree(in->buffer - INPUT_CARRY_SIZE);
  in->buffer = nullptr;
  in->blockEnd = nullptr;
}

// One switch per block, not per byte: each cipher runs over the whole run of bytes.
static void DecryptEntryBytes(ArchiveInput *in, uint8_t *data, int32_t count) {
  switch (in->cipherKind) {
    case CIPHER_TRADITIONAL:
      DecryptBytes(in->traditional, data, count);
      break;
    case CIPHER_ZIP_AES:
      ZipAesDecrypt(in->zipAes, data, uint32_t(count));
      break;
    default:
      break;
  }
}

// Reads the next block of the file as the entry's next bytes, fenced at the entry's end and
// decrypted. False, with nothing changed, when the file gives nothing more.
static bool ReadEntryBlock(ArchiveInput *in) {
  const int32_t got = ReadBlock(in);
  if (got == 0) return false;
  in->blockOffset += INPUT_BLOCK_SIZE;
  in->next = in->buffer;
  in->count = got;
  LimitInputToEntry(in);
  if (in->cipherKind != CIPHER_NONE && in->count > 0) DecryptEntryBytes(in, in->next, in->count);
  return true;
}

int NextEntryByte(ArchiveInput *in) {
  if (in->entryLeft <= 0) {
    // Stays at or below zero: every further call returns -1 again.
    if (in->entryLeft > -0x7FFFFFFF) in->entryLeft--;
    in->count = 0;
    return -1;
  }
  if (!ReadEntryBlock(in)) {
    in->count = 0;
    return -1;
  }
  in->count--;
  return *in->next++;
}

// Near the end of the block while the entry goes on in the file: its unread bytes (at most
// INPUT_CARRY_SIZE) move to just before the block and the next block is read behind them, so
// the decoder's word-wide paths see one run instead of going byte by byte across the seam.
// Each byte is still decrypted once. False, with nothing changed, when the entry's data ends in
// this block or the file gives nothing more.
bool TopUpEntryInput(ArchiveInput *in) {
  const int32_t left = in->count > 0 ? in->count : 0;
  if (in->entryLeft <= 0 || left > INPUT_CARRY_SIZE) return false;
  uint8_t carried[INPUT_CARRY_SIZE];
  MemCopy(carried, in->next, uint32_t(left));
  if (!ReadEntryBlock(in)) return false;
  in->next -= left;
  in->count += left;
  MemCopy(in->next, carried, uint32_t(left));
  return true;
}

void StartEntryData(ArchiveInput *in, int64_t size) { in->entryLeft = size; }

void LimitInputToEntry(ArchiveInput *in) {
  if (in->count < 0) in->count = 0;  // a used-up buffer holds nothing of the entry
  if (in->entryLeft < in->count) {
    if (in->entryLeft < 0) in->entryLeft = 0;
    const int32_t left = static_cast<int32_t>(in->entryLeft);  // below count
    in->afterEntryPtr = in->next + left;
    in->afterEntryCount = in->count - left;
    in->count = left;
  } else {
    in->afterEntryCount = 0;
  }
  in->entryLeft -= in->count;
}

void RestoreInputAfterEntry(ArchiveInput *in) {
  if (in->count > 0) in->entryLeft += in->count;
  if (in->afterEntryCount > 0) {
    // The entry's unread bytes were all buffered then: entryLeft is at most a block.
    const int32_t left = static_cast<int32_t>(in->entryLeft);
    in->count = in->afterEntryCount + left;
    in->next = in->afterEntryPtr - left;
    in->afterEntryCount = 0;
  } else if (in->count < 0) {
    in->count = 0;
  }
}

static void DecryptBufferedEntryBytes(ArchiveInput *in) {
  const int32_t buffered = in->count < in->entryLeft ? in->count : static_cast<int32_t>(in->entryLeft);
  if (buffered > 0) DecryptEntryBytes(in, in->next, buffered);
}

void DecryptEntryWithKeys(ArchiveInput *in, CipherKeys *keys) {
  in->cipherKind = CIPHER_TRADITIONAL;
  in->traditional = keys;
  DecryptBufferedEntryBytes(in);
}

void DecryptEntryWithZipAes(ArchiveInput *in, ZipAesCipher *cipher) {
  in->cipherKind = CIPHER_ZIP_AES;
  in->zipAes = cipher;
  DecryptBufferedEntryBytes(in);
}

bool ReadRestOfEntry(ArchiveInput *in) {
  for (;;) {
    if (in->count > 0) {
      in->next += in->count;
      in->count = 0;
    }
    if (in->entryLeft <= 0) {
      // Below zero counts the decoder's reads past the end: the position is the end exactly.
      in->entryLeft = 0;
      return true;
    }
    if (!ReadEntryBlock(in)) return false;
  }
}
