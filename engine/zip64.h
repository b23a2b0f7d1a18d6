// ZIP64: the records that take over the sizes, offsets and counts an archive beyond 4 GB or
// 65,535 entries cannot keep in the 16- and 32-bit fields.
#pragma once
#include "core/current_entry.h"

struct ArchiveRun;  // engine/archive_run.h

// Looks for the ZIP64 end locator just before the end record and, when it is there, takes the
// entry count and the central directory's size and offset from the ZIP64 end record. Sets
// directoryEnd, the file offset where the central directory ends (the ZIP64 end record, or
// the end record). ST_OK, or ST_FATAL for a ZIP64 record that the end record needs but is not
// where the locator says, or that contradicts the end record or points outside the file
// (nothing logged).
int ReadZip64EndRecord(ArchiveRun *run, int64_t *directoryEnd);
// Takes the values a central header left at 0xFFFFFFFF (0xFFFF for the disk) from the ZIP64
// extended information field, in the format's order. ST_OK, or ST_ERROR when the field lacks
// one of them or gives a size or offset beyond the file (fileSize bytes).
int ApplyZip64Central(CentralHeader *central, uint64_t fileSize, const uint8_t *extra,
                      uint32_t length);
// The same on values given: each one that is 0xFFFFFFFF is replaced.
int TakeZip64Values(uint64_t fileSize, const uint8_t *extra, uint32_t length,
                    uint64_t *uncompressedSize, uint64_t *compressedSize,
                    uint64_t *localHeaderOffset);
// The same for a local header's sizes, to be held against the central ones (without a data
// descriptor; with one they are left as they are). ST_ERROR when a size left to the field is
// not there.
int ApplyZip64Local(LocalHeader *local, const uint8_t *extra, uint32_t length);
