// The record of one extraction run.
#pragma once
#include <stdint.h>
#include "core/current_entry.h"
#include "core/input.h"
#include "core/run_options.h"
#include "decode/decrypt.h"
#include "decode/inflater.h"
#include "output/output_folders.h"
#include "output/write_entry.h"

// How far a run is, for the progress displays: the bytes produced so far (written or not), and
// the sum of the uncompressed sizes the central directory gives.
struct RunProgress {
  uint64_t bytesDone;
  uint64_t bytesTotal;
};

// Where the central directory says entries start (archive offsets, ascending), and which of
// them an entry has been extracted from: no two entries may share their data
// (engine/entry_spans.cpp).
struct EntryStarts {
  uint64_t *starts;
  uint8_t *taken;
  uint32_t count;
};

// Everything one run reads, decides and makes. Owned by the front that starts the run (one per
// process: see where each front keeps it), zeroed by ResetRun at the start of every run; the
// engine's steps get it, or the records in it they need, as parameters. The fields used most
// come first, the large arrays last.
struct ArchiveRun {
  const char *archivePath;     // the module file holding the archive
  const RunOptions *options;   // the front's, for the run's length
  ArchiveInput input;
  int64_t archivePrefix;       // bytes of program before the archive: offsets are moved by it
  RunProgress progress;

  // The end of central directory record (and the ZIP64 one, where it takes over its values).
  int64_t endRecordOffset;
  int64_t centralEnd;
  uint64_t centralEntryCount;  // counts down as the entry loop takes the headers
  uint64_t centralSize;
  int64_t centralOffset;
  uint16_t commentLength;

  // The signatures, put together at run time (engine/run.cpp), and the last four bytes read
  // to hold against one.
  uint8_t signatureBuffer[4];
  char localSignature[5];
  char centralSignature[5];
  char endSignature[5];

  // The files of the archive the setup command names, and how many of them this run wrote
  // (engine/setup_files.cpp): with one not written the command is not started.
  uint32_t setupFilesHeld;
  uint32_t setupFilesWritten;

  // The replace prompt's last answer, and whether the user answered Yes to All in this run.
  char replaceAnswer;
  int yesToAllAnswered;

  EntryStarts entryStarts;
  PasswordState passwords;
  OutputFolders folders;
  CurrentEntry entry;
  EntryOutput output;  // the entry's output; its decoder writes through it
  EntryBlock block;
  Inflater decoder;    // the decoder of the run, reading input and writing output
};
