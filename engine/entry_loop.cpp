// The loop over the archive's entries. The central directory is read in blocks of up to 64
// accepted entries, names decoded there; each block is then extracted entry by entry from the
// local headers, which must agree with the central ones, and the input goes back to the place
// in the central directory where reading stopped.
#include "engine/entry_loop.h"
#include "core/app_state.h"
#include "core/front.h"
#include "core/input.h"
#include "decode/decrypt.h"
#include "engine/entry_headers.h"
#include "engine/entry_spans.h"
#include "engine/extract_entry.h"
#include "engine/archive_run.h"
#include "engine/settle_output.h"
#include "output/write_entry.h"

// The file position of an archive-relative offset; an offset beyond the file counts as
// negative (an offset from a ZIP64 field has been checked against the file already; a 32-bit
// one is below 4 GB), so the sum cannot wrap.
static int64_t LocalPosition(const ArchiveRun &s, uint64_t localHeaderOffset) {
  if (localHeaderOffset > s.input.size && localHeaderOffset > 0xFFFFFFFFu) return -1;
  return static_cast<int64_t>(localHeaderOffset) + s.archivePrefix;
}

void ExtractAllEntries(ArchiveRun *run) {
  ArchiveRun &s = *run;
  CurrentEntry &entry = s.entry;
  int64_t entryIndex = -1;
  int64_t blockNumber = 0;
  int64_t savedPrefix = 0;
  entry.info = s.block.entries;
  s.passwords.firstEncrypted = 1;

  while (s.centralEntryCount != 0 && g_app.stopState == STOP_NONE) {
    // Central pass: up to 64 accepted entries.
    int blockCount = 0;
    while (s.centralEntryCount != 0 && blockCount < ENTRY_BLOCK_COUNT) {
      s.centralEntryCount--;
      entry.info = &s.block.entries[blockCount];
      entry.info->flags = 0;
      int stop = 0;
      // The directory was found whole before the run (CollectEntryStarts): a header missing
      // here means the file changed since.
      if (!AtSignature(run, s.centralSignature)) {
        LogFault(TXT_DAMAGED);
        stop = 1;
      } else if (ReadCentralHeader(run) != ST_OK) {
        stop = 1;
      } else if (ReadCentralFields(run, entry.central.nameLength, entry.central.extraLength,
                                   entry.central.commentLength) > ST_WARN) {
        stop = 1;
      } else if (AcceptEntry(run)) {
        blockCount++;
      }
      if (stop) {
        s.centralEntryCount = 0;  // no further block; this block is still extracted
        break;
      }
    }

    const InputMark directoryMark = MarkInput(&s.input);

    // Extraction pass.
    for (int k = 0; k < blockCount; k++) {
      entryIndex = blockNumber * ENTRY_BLOCK_COUNT + k;
      entry.info = &s.block.entries[k];
      int64_t p = LocalPosition(s, entry.info->localHeaderOffset);
      if (p < 0) {
        LogFault(TXT_DAMAGED);
        if (entryIndex == 0 && s.archivePrefix != 0) {
          savedPrefix = s.archivePrefix;
          s.archivePrefix = 0;
          p = LocalPosition(s, entry.info->localHeaderOffset);
        } else {
          continue;
        }
        if (p < 0) {
          LogFault(TXT_DAMAGED);
          continue;
        }
      }
      if (SeekArchive(&s.input, p) != ST_OK || !ReadExactly(&s.input, s.signatureBuffer, 4)) {
        LogFault(TXT_DAMAGED);
        continue;
      }
      if (CompareTextBounded(s.signatureBuffer, s.localSignature, 4) != 0) {
        LogFault(TXT_DAMAGED);
        int retry = (entryIndex == 0 && s.archivePrefix != 0) ||
                    (s.archivePrefix == 0 && savedPrefix != 0);
        if (!retry) continue;
        if (s.archivePrefix != 0) {
          savedPrefix = s.archivePrefix;
          s.archivePrefix = 0;
        } else {
          s.archivePrefix = savedPrefix;
        }
        p = LocalPosition(s, entry.info->localHeaderOffset);
        if (p < 0 || SeekArchive(&s.input, p) != ST_OK) return;
        if (!AtSignature(run, s.localSignature)) {
          LogFault(TXT_DAMAGED);
          continue;
        }
      }
      if (ReadLocalHeader(run) != ST_OK) {
        LogFault(TXT_DAMAGED);
        continue;
      }
      MemFree(entry.extraField);
      entry.extraField = nullptr;
      if (ReadLocalFields(run) != ST_OK) continue;
      uint64_t dataEnd = uint64_t(entry.info->localHeaderOffset) + 4 + LOCAL_HEADER_SIZE +
                         entry.local.nameLength + entry.local.extraLength + entry.info->compressedSize;
      if (!ClaimEntrySpan(&s.entryStarts, entry.info->localHeaderOffset, dataEnd)) {
        LogTextError(TXT_HEADER_BROKEN, entry.name);
        continue;
      }

      if (ListEntryHook(s.options)) {  // a listing reads the headers only
        ListEntryHook(s.options)(entry.name, entry.size, entry.local.date, entry.local.time,
                                 entry.info->flags & EI_ENCRYPTED);
        continue;
      }
      // A check writes nothing, so no path is mapped and no folder made: its lines name the
      // entry as the archive does (or as the maker's check front maps it, when announced).
      if (CheckingOnly(s.options)) TextCopy(entry.path, entry.name);
      if (!AnnounceEntry(entry.name)) break;
      Decision decision = CheckingOnly(s.options) ? GO_ON : SettleOutputPath(run);
      if (decision == END_BLOCK) break;
      if (decision == NEXT_ENTRY) continue;

      if (entry.info->flags & EI_ENCRYPTED) {
        const PasswordResult password =
            DecryptEntryHeader(&s.passwords, &s.input, &entry, PasswordTries(s.options));
        if (password != PASSWORD_ACCEPTED) {
          if (g_app.stopState != STOP_NONE) break;  // cancelled at the password prompt
          // Where a typed password failed, DecryptEntryHeader has logged this line already:
          // it shows twice on purpose, as it always has, since logs and scripts that count the
          // error lines of a run rely on it; a remembered password that failed shows it once.
          LogTextError(TXT_WRONG_PASSWORD, entry.path);
          continue;
        }
      }
      const int r = ExtractEntry(run);
      ReadEntryAsStored(&s.input);  // the next entry is read as stored until its password is taken
      if (r != ST_OK && s.output.writeState == WRITE_FAILED) return;  // a failed write ends the run
    }

    // Back to the central directory where its reading stopped.
    ReturnToMark(&s.input, directoryMark);
    blockNumber++;
  }
}
