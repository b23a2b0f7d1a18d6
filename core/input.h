// Buffered archive input: one 8 KB block of the archive file, the position in it, and the
// fence around the current entry's data. Only core/input.cpp and the inline functions below
// touch an ArchiveInput's fields; everyone else goes through these operations.
#pragma once
#include "core/cipher.h"
#include "core/little_endian.h"
#include "core/status.h"
#include "platform/platform.h"

enum {
  INPUT_BLOCK_SIZE = 8192,
  INPUT_CARRY_SIZE = 32,  // room before the block for an entry's unread bytes (TopUpEntryInput)
};

// The archive input of one run. Made zero with the run; the buffer is allocated at the run's
// start (AllocateInputBuffer) and freed at its end, the file opened and closed by the locate
// step. The fields the decoders use per byte come first (shorter instructions on i686).
struct ArchiveInput {
  uint8_t *next;        // the next unread byte of the buffer
  int32_t count;        // unread bytes from next (<= 0: used up); fenced at the entry's end
  int64_t entryLeft;    // bytes of the current entry's data not yet in the buffer
  int32_t cipherKind;   // CipherKind: what decrypts the entry's bytes as they are read
  CipherKeys *traditional;  // the keys, with CIPHER_TRADITIONAL
  ZipAesCipher *zipAes;     // the cipher and its running code, with CIPHER_ZIP_AES
  uint8_t *buffer;      // INPUT_BLOCK_SIZE + 4 bytes, with INPUT_CARRY_SIZE bytes before it
  uint8_t *blockEnd;    // buffer + INPUT_BLOCK_SIZE: the look-ahead bytes of the end search
  int64_t blockOffset;  // file offset of the block in buffer (a multiple of INPUT_BLOCK_SIZE)
  // The bytes after the entry's end that the fence hides, and where they start.
  int32_t afterEntryCount;
  uint8_t *afterEntryPtr;
  FileValue file;       // the module file holding the archive
  uint64_t size;        // where the archive ends in it (before a signed program's certificates)
};

// Where reading stood, to come back to it after reading elsewhere in the file.
struct InputMark {
  int64_t blockOffset;
  uint8_t *next;
  int32_t count;
};

bool AllocateInputBuffer(ArchiveInput *in);
void FreeInputBuffer(ArchiveInput *in);
uint32_t ReadArchiveBytes(ArchiveInput *in, void *destination, uint32_t count);
// ST_OK, ST_EOF when the block holding fileOffset is past the file's end, ST_FATAL when negative.
int SeekArchive(ArchiveInput *in, int64_t fileOffset);
// Skips length bytes from the current position (a seek: the bytes need not be read).
int SkipArchiveBytes(ArchiveInput *in, uint32_t length);
// Reads up to length bytes (at most a block) at fileOffset, a block's start, into the buffer
// and reads from their first; the count read.
int32_t ReadBlockAt(ArchiveInput *in, int64_t fileOffset, uint32_t length);
// Moves the position to byte at of the block read last.
void MoveWithinBlock(ArchiveInput *in, int32_t at);
// The end search reads blocks backwards: the first bytes of the block just read stand after
// the block end, so that a signature cut by the block's end is completed there. ClearLookahead
// puts zeros there instead, which complete no signature.
void CarryLookahead(ArchiveInput *in);
void ClearLookahead(ArchiveInput *in);
InputMark MarkInput(const ArchiveInput *in);
// Back to a mark: the block is read again (the buffer may have held other bytes since).
void ReturnToMark(ArchiveInput *in, const InputMark &mark);

// An entry's data: LimitInputToEntry fences the buffer at the entry's end (entryLeft set to
// its size first); RestoreInputAfterEntry takes the fence away again, the position just after
// the bytes the decoder took.
void StartEntryData(ArchiveInput *in, int64_t size);
void LimitInputToEntry(ArchiveInput *in);
void RestoreInputAfterEntry(ArchiveInput *in);
int NextEntryByte(ArchiveInput *in);
bool TopUpEntryInput(ArchiveInput *in);
// From now on the entry's bytes are decrypted as they are read, those that stand in the buffer
// already (after its password header) at once.
void DecryptEntryWithKeys(ArchiveInput *in, CipherKeys *keys);
void DecryptEntryWithZipAes(ArchiveInput *in, ZipAesCipher *cipher);
// The bytes are read as stored (the password header; the next entry until its password is taken).
inline void ReadEntryAsStored(ArchiveInput *in) { in->cipherKind = CIPHER_NONE; }
// Reads (and so decrypts) the rest of the entry's data, which the decoder left: an AES entry's
// code covers every byte of it. Between LimitInputToEntry and RestoreInputAfterEntry; false
// when the file ends first.
bool ReadRestOfEntry(ArchiveInput *in);

// The file offset of the next byte.
inline int64_t InputFileOffset(const ArchiveInput *in) {
  return in->blockOffset + (in->next - in->buffer);
}
// The block as read last, from its start: the end search looks through it.
inline const uint8_t *InputBlock(const ArchiveInput *in) { return in->buffer; }
// The bytes standing in the buffer from the position (<= 0: none).
inline int32_t InputAvailable(const ArchiveInput *in) { return in->count; }
inline const uint8_t *InputNext(const ArchiveInput *in) { return in->next; }
// The word-wide decoders read from InputNext themselves and hand back where they stopped.
inline void ConsumeInputTo(ArchiveInput *in, const uint8_t *upTo) {
  in->count -= int32_t(upTo - in->next);
  in->next = const_cast<uint8_t *>(upTo);
}

// The fast path for an entry's data: one decrement and one test per byte; NextEntryByte
// is entered only when the buffer holds nothing more of the entry. Returns -1 at the end.
inline int TakeEntryByte(ArchiveInput *in) {
  if (--in->count >= 0) return *in->next++;
  return NextEntryByte(in);
}
