// The headers of one entry, read from the archive input into the run's current entry: the central
// header and its fields (name, extra field, comment), its acceptance into the entry block,
// and the local header with its fields, which must agree with the central ones.
#pragma once
#include <stdint.h>
#include "core/input.h"

struct ArchiveRun;  // engine/archive_run.h

enum { LOCAL_HEADER_SIZE = 26 };

// A header or signature cut short by the end of the file counts as not readable at all:
// 1 when all count bytes were read.
int ReadExactly(ArchiveInput *in, void *destination, uint32_t count);
// Reads four bytes; 1 when they are the signature.
int AtSignature(ArchiveRun *run, const char *signature);
// The fixed part of a central header after its signature. ST_OK, or ST_EOF.
int ReadCentralHeader(ArchiveRun *run);
// Reads the name, extra field and comment of a central header. Returns the worst result; a
// result above ST_WARN has been logged with the name and ends the caller's work on it.
int ReadCentralFields(ArchiveRun *run, uint32_t nameLength, uint32_t extraLength,
                      uint32_t commentLength);
// Takes the central header just read into the current entry of the block: 1, or 0 for an
// entry that cannot be extracted (a method or version not known, logged).
int AcceptEntry(ArchiveRun *run);
// The fixed part of a local header after its signature. ST_OK, or ST_EOF.
int ReadLocalHeader(ArchiveRun *run);
// Reads the local header's name and extra field and holds them against the central header;
// ST_OK with the entry set up for extraction, else logged and ST_ERROR or the read's failure.
int ReadLocalFields(ArchiveRun *run);
