// One entry: its method checked, its output opened, its data decoded through the window, and
// the result kept only when it is whole: exactly its declared size, and its CRC-32 matched.
#include "engine/extract_entry.h"
#include "core/app_state.h"
#include "core/front.h"
#include "core/input.h"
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

int ExtractEntry(ArchiveRun *run) {
  ArchiveRun &s = *run;
  const CurrentEntry &entry = s.entry;
  EntryOutput *const out = &s.output;
  // The decoders stop once the output passes the declared size, so that data which makes more
  // than it says is never written out at length.
  StartEntryOutput(out, entry.size);
  // The method is one the central directory pass accepted, and the local header had to name
  // the same one.
  int opened = OpenEntryOutput(out);
  if (opened != ST_OK) return opened;
  LimitInputToEntry(&s.input);

  const DecodeOutcome decoded = DecodeEntryData(run, entry.info->method);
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
  } else if (decoded != DECODE_DONE || out->produced != entry.size) {
    // Data that makes more or fewer bytes than the entry declares is damaged, whatever its CRC.
    LogError("%s", entry.path);
    LogFault(decoded == DECODE_NO_MEMORY ? TXT_NO_MEMORY : TXT_DAMAGED);
    DropEntryOutput(out);
    result = decoded == DECODE_NO_MEMORY ? ST_DECODEMEM : ST_ERROR;
  } else if (out->crc != entry.info->crc32) {
    int encrypted = entry.info->flags & EI_ENCRYPTED;
    LogTextError(encrypted ? TXT_CRC_FAILED_ENCRYPTED : TXT_CRC_FAILED, entry.path);
    DropEntryOutput(out);
    result = ST_ERROR;
  } else {
    result = KeepEntryOutput(out);
  }
  ReleaseEntryOutput(out);
  RestoreInputAfterEntry(&s.input);
  return result;
}
