// One entry: its method checked, its output opened, its data decoded through the window, and
// the result kept only when it is whole: exactly its declared size, and its CRC-32 matched.
#include "engine/extract_entry.h"
#include "core/app_state.h"
#include "core/front.h"
#include "core/input.h"
#include "decode/decrypt.h"
#include "decode/inflate.h"
#include "decode/lzma_entry.h"
#include "decode/stored.h"
#include "engine/archive_run.h"
#include "output/write_entry.h"

DecodeOutcome DecodeEntryData(ArchiveRun *run, uint16_t method) {
  switch (method) {
    case METHOD_STORED:
      CopyStoredEntry(&run->decoder);
      return DECODE_DONE;
    case METHOD_LZMA: {
      const LzmaEntry lzma = {&run->input, &run->output, run->entry.size,
                              (run->entry.info->flags & EI_END_MARKER) != 0};
      const LzmaResult result = DecodeLzmaEntry(&lzma);
      return result == LZMA_DONE ? DECODE_DONE : result == LZMA_NO_MEMORY ? DECODE_NO_MEMORY : DECODE_DAMAGED;
    }
    default: {  // deflated: the central directory pass accepted no other method
      const InflateResult result = InflateEntry(&run->decoder);
      return result == INFLATE_DONE ? DECODE_DONE : result == INFLATE_NO_MEMORY ? DECODE_NO_MEMORY : DECODE_DAMAGED;
    }
  }
}

// After the decoder: the input's fence taken away, and an AES entry's authentication code
// checked over every byte of its data, also those the decoder left unread. False when the
// code does not match (changed data, or a wrong password that passed the verifier). A stop
// leaves the rest unread: the entry is dropped then anyway.
static bool FinishEntryInput(ArchiveRun *run) {
  ArchiveInput *in = &run->input;
  if (!run->entry.info->aesStrength || g_app.stopState != STOP_NONE) {
    RestoreInputAfterEntry(in);
    return true;
  }
  const bool whole = ReadRestOfEntry(in);
  RestoreInputAfterEntry(in);
  return ZipAesCodeMatches(&run->passwords, in) && whole;
}

int ExtractEntry(ArchiveRun *run) {
  ArchiveRun &s = *run;
  const CurrentEntry &entry = s.entry;
  EntryOutput *const out = &s.output;
  // The decoders stop once the output passes the declared size, so that data which makes more
  // than it says is never written out at length.
  StartEntryOutput(out, entry.size);
  // The method is one we decode: the central directory pass refused any other, and the local
  // header had to name the same one.
  int opened = OpenEntryOutput(out);
  if (opened != ST_OK) return opened;
  LimitInputToEntry(&s.input);

  const DecodeOutcome decoded = DecodeEntryData(run, entry.info->method);
  const bool authentic = FinishEntryInput(run);
  CloseEntryOutput(out);

  int result = ST_OK;
  if (out->writeState != WRITE_OK) {
    // FlushWindow has shown the write error with the system's reason already; the path and
    // the message again follow on purpose (message, path, message), as a full disk always
    // showed, so that the lines name the file as well.
    DropEntryOutput(out);
    LogError("%s", entry.path);
    LogFault(TXT_WRITE_ERROR);
    result = ST_CANNOT_WRITE;
  } else if (g_app.stopState != STOP_NONE) {
    // Stopped by the user: the partial file goes, and nothing is reported as damaged, since
    // neither the data nor its CRC was at fault.
    DropEntryOutput(out);
    result = ST_ERROR;
  } else if (decoded != DECODE_DONE || out->produced != entry.size || !authentic) {
    // Data that makes more or fewer bytes than the entry declares is damaged, whatever its CRC;
    // so is an AES entry whose authentication code does not match.
    LogError("%s", entry.path);
    LogFault(decoded == DECODE_NO_MEMORY ? TXT_NO_MEMORY : TXT_DAMAGED);
    DropEntryOutput(out);
    result = decoded == DECODE_NO_MEMORY ? ST_DECODEMEM : ST_ERROR;
  } else if (out->crc != entry.info->crc32 && entry.info->aesVersion != 2) {
    // AE-2 stores no CRC (its code checks the data instead).
    int encrypted = entry.info->flags & EI_ENCRYPTED;
    LogTextError(encrypted ? TXT_CRC_FAILED_ENCRYPTED : TXT_CRC_FAILED, entry.path);
    DropEntryOutput(out);
    result = ST_ERROR;
  } else {
    result = KeepEntryOutput(out);
  }
  ReleaseEntryOutput(out);
  return result;
}
