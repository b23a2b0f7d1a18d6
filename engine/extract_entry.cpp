// One entry: its method checked, its output opened, its data decoded through the window, and
// the result kept only when it is whole and its CRC-32 matched.
#include "engine/extract_entry.h"
#include "core/app_state.h"
#include "core/front.h"
#include "core/input.h"
#include "decode/inflate.h"
#include "decode/stored.h"
#include "output/write_entry.h"

enum { METHOD_STORED = 0, METHOD_DEFLATED = 8 };

int ExtractEntry() {
  SessionState &s = g_session;
  s.outputCrc = 0;
  const int method = s.local.method;
  // An unknown method is refused before anything is created, so that neither an empty file
  // nor a truncated existing one is left behind.
  if (method != METHOD_STORED && method != METHOD_DEFLATED) {
    LogError(LoadText(TXT_UNKNOWN_METHOD), s.entryName);
    return ST_WARN;
  }
  int opened = OpenEntryOutput();
  if (opened != ST_OK) return opened;
  LimitInputToEntry();

  int decoded = 0;
  if (method == METHOD_STORED)
    CopyStoredEntry();
  else
    decoded = InflateEntry();
  CloseEntryOutput();

  int result = ST_OK;
  if (s.writeState != 0) {
    DropEntryOutput();
    LogError("%s", s.entryName);
    LogError(LoadText(TXT_WRITE_ERROR));
    result = ST_DISKFULL;
  } else if (g_app.stopState != STOP_NONE) {
    // Stopped by the user: the partial file goes, and nothing is reported as damaged, since
    // neither the data nor its CRC was at fault.
    DropEntryOutput();
    result = ST_ERROR;
  } else if (decoded != 0) {
    LogError("%s", s.entryName);
    LogError(LoadText(decoded == 3 ? TXT_NO_MEMORY : TXT_DAMAGED));
    DropEntryOutput();
    result = decoded == 3 ? ST_DECODEMEM : ST_ERROR;
  } else if (s.outputCrc != s.local.crc32) {
    int encrypted = s.currentEntry->flags & EI_ENCRYPTED;
    LogError(LoadText(encrypted ? TXT_CRC_FAILED_ENCRYPTED : TXT_CRC_FAILED), s.entryName);
    DropEntryOutput();
    result = ST_ERROR;
  } else {
    result = KeepEntryOutput();
  }
  ReleaseEntryOutput();
  RestoreInputAfterEntry();
  return result;
}
