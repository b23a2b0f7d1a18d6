// The loop over the archive's entries. The central directory is read in blocks of up to 64
// accepted entries, names decoded there; each block is then extracted entry by entry from the
// local headers, which must agree with the central ones, and the input goes back to the place
// in the central directory where reading stopped.
#include "engine/entry_loop.h"
#include "core/app_state.h"
#include "core/front.h"
#include "core/input.h"
#include "core/session.h"
#include "decode/decrypt.h"
#include "engine/entry_headers.h"
#include "engine/entry_spans.h"
#include "engine/extract_entry.h"
#include "engine/settle_output.h"
#include "output/write_entry.h"

static int Worse(int a, int b) { return a > b ? a : b; }

// The file position of an archive-relative offset; an offset beyond the file counts as
// negative (an offset from a ZIP64 field has been checked against the file already; a 32-bit
// one is below 4 GB), so the sum cannot wrap.
static int64_t LocalPosition(uint64_t localHeaderOffset) {
  if (localHeaderOffset > g_session.input.size && localHeaderOffset > 0xFFFFFFFFu) return -1;
  return static_cast<int64_t>(localHeaderOffset) + g_session.archivePrefix;
}

int ExtractAllEntries() {
  SessionState &s = g_session;
  int worst = ST_OK;
  int64_t entryIndex = -1;
  int64_t blockNumber = 0;
  uint64_t rejectedCount = 0;
  uint64_t wrongPasswordCount = 0;
  int64_t savedPrefix = 0;
  s.currentEntry = s.entryBlock;
  s.firstEncrypted = 1;

  while (s.centralEntryCount != 0 && g_app.stopState == STOP_NONE) {
    // Central pass: up to 64 accepted entries.
    int blockCount = 0;
    while (s.centralEntryCount != 0 && blockCount < ENTRY_BLOCK_COUNT) {
      s.centralEntryCount--;
      s.currentEntry = &s.entryBlock[blockCount];
      s.currentEntry->flags = 0;
      int stop = 0;
      // The directory was found whole before the run (CollectEntryStarts): a header missing
      // here means the file changed since.
      if (!AtSignature(s.centralSignature)) {
        LogTextError(TXT_DAMAGED);
        worst = ST_FATAL;
        stop = 1;
      } else {
        int r = ReadCentralHeader();
        if (r != ST_OK) {
          worst = r;
          stop = 1;
        } else {
          r = ReadCentralFields(s.central.nameLength, s.central.extraLength,
                                s.central.commentLength);
          worst = Worse(worst, r);
          if (r > ST_WARN) {
            stop = 1;
          } else if (AcceptEntry()) {
            blockCount++;
          } else {
            rejectedCount++;
          }
        }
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
      s.currentEntry = &s.entryBlock[k];
      int64_t p = LocalPosition(s.currentEntry->localHeaderOffset);
      if (p < 0) {
        LogTextError(TXT_DAMAGED);
        worst = ST_ERROR;
        if (entryIndex == 0 && s.archivePrefix != 0) {
          savedPrefix = s.archivePrefix;
          s.archivePrefix = 0;
          p = LocalPosition(s.currentEntry->localHeaderOffset);
        } else {
          worst = ST_FATAL;
          continue;
        }
        if (p < 0) {
          LogTextError(TXT_DAMAGED);
          worst = ST_FATAL;
          continue;
        }
      }
      if (SeekArchive(&s.input, p) != ST_OK || !ReadExactly(s.signatureBuffer, 4)) {
        LogTextError(TXT_DAMAGED);
        worst = ST_FATAL;
        continue;
      }
      if (CompareTextBounded(s.signatureBuffer, s.localSignature, 4) != 0) {
        LogTextError(TXT_DAMAGED);
        worst = ST_ERROR;
        int retry = (entryIndex == 0 && s.archivePrefix != 0) ||
                    (s.archivePrefix == 0 && savedPrefix != 0);
        if (!retry) continue;
        if (s.archivePrefix != 0) {
          savedPrefix = s.archivePrefix;
          s.archivePrefix = 0;
        } else {
          s.archivePrefix = savedPrefix;
        }
        p = LocalPosition(s.currentEntry->localHeaderOffset);
        if (p < 0) return ST_FATAL;
        if (SeekArchive(&s.input, p) != ST_OK) return ST_EOF;
        if (!AtSignature(s.localSignature)) {
          LogTextError(TXT_DAMAGED);
          worst = ST_FATAL;
          continue;
        }
      }
      int r = ReadLocalHeader();
      if (r != ST_OK) {
        LogTextError(TXT_DAMAGED);
        worst = r;
        continue;
      }
      MemFree(s.extraField);
      s.extraField = nullptr;
      r = ReadLocalFields();
      if (r != ST_OK) {
        worst = Worse(worst, r);
        continue;
      }
      uint64_t dataEnd = uint64_t(s.currentEntry->localHeaderOffset) + 4 + LOCAL_HEADER_SIZE +
                         s.local.nameLength + s.local.extraLength + s.currentEntry->compressedSize;
      if (!ClaimEntrySpan(s.currentEntry->localHeaderOffset, dataEnd)) {
        LogTextError(TXT_HEADER_BROKEN);
        worst = Worse(worst, ST_ERROR);
        continue;
      }

      if (ListEntryHook()) {  // a listing reads the headers only
        ListEntryHook()(s.entryName, s.entrySize, s.local.date, s.local.time,
                        s.currentEntry->flags & EI_ENCRYPTED);
        continue;
      }
      if (!AnnounceEntry(s.entryName)) break;
      // A check writes nothing, so no path is mapped and no folder made.
      Decision decision = CheckingOnly() ? GO_ON : SettleOutputPath(&worst);
      if (decision == END_BLOCK) break;
      if (decision == NEXT_ENTRY) continue;

      if (s.currentEntry->flags & EI_ENCRYPTED) {
        const PasswordResult password = DecryptEntryHeader();
        if (password != PASSWORD_ACCEPTED) {
          if (g_app.stopState != STOP_NONE) break;  // cancelled at the password prompt
          if (password == PASSWORD_NOT_ACCEPTED)
            wrongPasswordCount++;
          else
            worst = Worse(worst, ST_PASSWORDMEM);
          // Where a typed password failed, DecryptEntryHeader has logged this line already:
          // it shows twice on purpose, as it always has, since logs and scripts that count the
          // error lines of a run rely on it; a remembered password that failed shows it once.
          LogTextError(TXT_WRONG_PASSWORD);
          continue;
        }
      }
      r = ExtractEntry();
      s.input.cipher = nullptr;  // the next entry is read as stored until its password is taken
      if (r != ST_OK) {
        worst = Worse(worst, r);
        if (s.output->writeState == WRITE_FAILED) return worst;  // a failed write ends the run
      }
    }

    // Back to the central directory where its reading stopped.
    ReturnToMark(&s.input, directoryMark);
    blockNumber++;
  }

  const uint64_t taken = static_cast<uint64_t>(entryIndex + 1);
  if (taken == 0 && worst <= ST_WARN) return rejectedCount > 0 ? ST_UNSUPPORTED : ST_NOENTRIES;
  if (wrongPasswordCount == taken && worst <= ST_WARN) return ST_ALLWRONGPASSWORD;
  if (rejectedCount > 0 && worst <= ST_WARN) return ST_UNSUPPORTED;
  if (wrongPasswordCount > 0 && worst == ST_OK) return ST_WARN;
  return worst;
}
