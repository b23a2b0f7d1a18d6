// ZIP64 records. Every 64-bit value is checked against the file's size before it is used, so
// that later sums of offsets and sizes cannot wrap and a hostile count cannot make the run
// allocate or loop beyond what the file can hold.
#include "engine/zip64.h"
#include "core/extra_fields.h"
#include "core/input.h"
#include "engine/archive_run.h"

enum {
  ZIP64_FIELD = 0x0001,
  LOCATOR_SIZE = 20,
  ZIP64_END_SIZE = 56,
  CENTRAL_HEADER_MIN = 46,  // signature and fixed part of a central header
};

static const uint32_t U32_UNSET = 0xFFFFFFFFu;

namespace {

uint64_t GetU64(const uint8_t *p) { return GetU32(p) | (uint64_t(GetU32(p + 4)) << 32); }

int IsSignature(const uint8_t *p, uint8_t third, uint8_t fourth) {
  return p[0] == 0x50 && p[1] == 0x4B && p[2] == third && p[3] == fourth;
}

// Reads count bytes at a file offset; 0 when they are not all there.
int ReadAt(ArchiveInput *in, int64_t fileOffset, uint8_t *destination, uint32_t count) {
  if (fileOffset < 0 || SeekArchive(in, fileOffset) != ST_OK) return 0;
  return ReadArchiveBytes(in, destination, count) == count;
}

// Takes the next 8-byte value of the field for a value that was left unset.
int TakeValue(uint64_t fileSize, const uint8_t *field, uint32_t size, uint32_t *at,
              uint64_t *value) {
  if (size - *at < 8) return 0;
  *value = GetU64(field + *at);
  *at += 8;
  return *value <= fileSize;
}

}  // namespace

int ReadZip64EndRecord(ArchiveRun *run, int64_t *directoryEnd) {
  ArchiveRun &s = *run;
  *directoryEnd = s.endRecordOffset;
  const int64_t locatorAt = s.endRecordOffset - LOCATOR_SIZE;
  uint8_t locator[LOCATOR_SIZE];
  if (!ReadAt(&s.input, locatorAt, locator, LOCATOR_SIZE) || !IsSignature(locator, 6, 7)) return ST_OK;

  // Without the record, an end record that left a value to it cannot be followed; one that
  // holds all its values is read as it stands (the locator's bytes may be a name's).
  const int needed = s.centralEntryCount == 0xFFFF || s.centralSize == U32_UNSET ||
                     uint64_t(s.centralOffset) == U32_UNSET;
  const int missing = needed ? ST_FATAL : ST_OK;
  // The record lies just before the locator, unless it carries data of its own: then only its
  // recorded offset finds it, which holds when nothing precedes the archive.
  if (locatorAt < ZIP64_END_SIZE) return missing;
  uint8_t record[ZIP64_END_SIZE];
  int64_t recordAt = locatorAt - ZIP64_END_SIZE;
  if (!ReadAt(&s.input, recordAt, record, ZIP64_END_SIZE) || !IsSignature(record, 6, 6)) {
    const uint64_t recorded = GetU64(locator + 8);
    if (recorded > uint64_t(locatorAt) - ZIP64_END_SIZE) return missing;
    recordAt = static_cast<int64_t>(recorded);
    if (!ReadAt(&s.input, recordAt, record, ZIP64_END_SIZE) || !IsSignature(record, 6, 6)) return missing;
  }
  const uint64_t count = GetU64(record + 32);
  const uint64_t size = GetU64(record + 40);
  const uint64_t offset = GetU64(record + 48);
  // Where the end record keeps a value of its own, the two must agree.
  if (s.centralEntryCount != 0xFFFF && s.centralEntryCount != count) return ST_FATAL;
  if (s.centralSize != U32_UNSET && s.centralSize != size) return ST_FATAL;
  if (uint64_t(s.centralOffset) != U32_UNSET && uint64_t(s.centralOffset) != offset) return ST_FATAL;
  // The directory lies in the file before the record, and holds the entries it is said to.
  if (size > uint64_t(recordAt) || offset > uint64_t(recordAt) - size) return ST_FATAL;
  // count > size / 46, without a 64-bit division (the 32-bit program would pull one in).
  if (count > (size >> 5) || count * CENTRAL_HEADER_MIN > size) return ST_FATAL;
  s.centralEntryCount = count;
  s.centralSize = size;
  s.centralOffset = static_cast<int64_t>(offset);
  s.centralEnd = static_cast<int64_t>(offset + size);
  *directoryEnd = recordAt;
  return ST_OK;
}

int TakeZip64Values(uint64_t fileSize, const uint8_t *extra, uint32_t length,
                    uint64_t *uncompressedSize, uint64_t *compressedSize,
                    uint64_t *localHeaderOffset) {
  const int unsetUncompressed = *uncompressedSize == U32_UNSET;
  const int unsetCompressed = *compressedSize == U32_UNSET;
  const int unsetOffset = *localHeaderOffset == U32_UNSET;
  if (!unsetUncompressed && !unsetCompressed && !unsetOffset) return ST_OK;
  uint32_t size = 0, walked = 0, at = 0;
  const uint8_t *field = FindExtraRecord(extra, length, ZIP64_FIELD, &walked, &size);
  if (!field) return ST_ERROR;
  // The uncompressed size is only shown and counted, never a limit: it need not fit the file.
  if (unsetUncompressed) {
    if (size - at < 8) return ST_ERROR;
    *uncompressedSize = GetU64(field + at);
    at += 8;
  }
  if (unsetCompressed && !TakeValue(fileSize, field, size, &at, compressedSize)) return ST_ERROR;
  if (unsetOffset && !TakeValue(fileSize, field, size, &at, localHeaderOffset)) return ST_ERROR;
  return ST_OK;
}

int ApplyZip64Central(CentralHeader *central, uint64_t fileSize, const uint8_t *extra,
                      uint32_t length) {
  CentralHeader &c = *central;
  return TakeZip64Values(fileSize, extra, length, &c.uncompressedSize, &c.compressedSize,
                         &c.localHeaderOffset);
}

int ApplyZip64Local(LocalHeader *local, const uint8_t *extra, uint32_t length) {
  LocalHeader &l = *local;
  // With a data descriptor the local sizes may be anything: they are not compared, not read.
  if (l.flags & 0x08) return ST_OK;
  const int unsetUncompressed = l.uncompressedSize == U32_UNSET;
  const int unsetCompressed = l.compressedSize == U32_UNSET;
  if (!unsetUncompressed && !unsetCompressed) return ST_OK;
  uint32_t size = 0, walked = 0;
  const uint8_t *field = FindExtraRecord(extra, length, ZIP64_FIELD, &walked, &size);
  if (!field) return ST_ERROR;
  // The local field holds both sizes, uncompressed first. Only compared with the central
  // values, which were checked against the file: no bound of their own.
  if (unsetUncompressed) {
    if (size < 8) return ST_ERROR;
    l.uncompressedSize = GetU64(field);
  }
  // A writer that left the uncompressed size in the header may have kept the field to one value.
  const uint32_t at = (unsetUncompressed || size >= 16) ? 8 : 0;
  if (unsetCompressed) {
    if (size - at < 8) return ST_ERROR;
    l.compressedSize = GetU64(field + at);
  }
  return ST_OK;
}
