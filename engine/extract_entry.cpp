// One entry: its method checked, its output opened, its data decoded through the window, and
// the result kept only when it is whole: exactly its declared size, and its CRC-32 matched.
#include "engine/extract_entry.h"
#include "core/app_state.h"
#include "core/front.h"
#include "core/input.h"
#include "decode/inflate.h"
#include "decode/stored.h"
#include "output/write_entry.h"

enum { METHOD_STORED = 0 };

int ExtractEntry() {
  SessionState &s = g_session;
  s.outputCrc = 0;
  // The method is stored or deflated: the central directory pass refused any other, and the
  // local header had to name the same one.
  int opened = OpenEntryOutput();
  if (opened != ST_OK) return opened;
  LimitInputToEntry();
  // The decoders stop once the output passes the declared size, so that data which makes more
  // than it says is never written out at length; the sum cannot wrap past the limit.
  const uint64_t start = s.bytesDone;
  s.outputLimit = s.entrySize > ~start ? ~uint64_t(0) : start + s.entrySize;

  int decoded = 0;
  if (s.currentEntry->method == METHOD_STORED)
    CopyStoredEntry();
  else
    decoded = InflateEntry();
  CloseEntryOutput();

  int result = ST_OK;
  if (s.writeState != 0) {
    DropEntryOutput();
    LogError("%s", s.entryName);
    LogTextError(TXT_WRITE_ERROR);
    result = ST_DISKFULL;
  } else if (g_app.stopState != STOP_NONE) {
    // Stopped by the user: the partial file goes, and nothing is reported as damaged, since
    // neither the data nor its CRC was at fault.
    DropEntryOutput();
    result = ST_ERROR;
  } else if (decoded != 0 || s.bytesDone - start != s.entrySize) {
    // Data that makes more or fewer bytes than the entry declares is damaged, whatever its CRC.
    LogError("%s", s.entryName);
    LogTextError(decoded == 3 ? TXT_NO_MEMORY : TXT_DAMAGED);
    DropEntryOutput();
    result = decoded == 3 ? ST_DECODEMEM : ST_ERROR;
  } else if (s.outputCrc != s.currentEntry->crc32) {
    int encrypted = s.currentEntry->flags & EI_ENCRYPTED;
    LogTextError(encrypted ? TXT_CRC_FAILED_ENCRYPTED : TXT_CRC_FAILED);
    DropEntryOutput();
    result = ST_ERROR;
  } else {
    result = KeepEntryOutput();
  }
  ReleaseEntryOutput();
  RestoreInputAfterEntry();
  return result;
}
