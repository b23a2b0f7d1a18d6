// Writes one entry to the output path the mapping left in entryName: stored entries through
// the 32 KB window, deflated ones through the decoder, both via FlushWindow, which keeps the
// CRC-32 of everything produced. A file that cannot be trusted whole is deleted.
#include "output/write_entry.h"
#include "decode/inflate.h"
#include "engine/input.h"
#include "ui/app_state.h"
#include "ui/front.h"

enum { METHOD_STORED = 0, METHOD_DEFLATED = 8 };

static int ReportWriteError() {
  LogError(LoadText(TXT_WRITE_ERROR));
  g_session.writeState = 2;
  return ST_DISKFULL;
}

int FlushWindow(const uint8_t *data, uint32_t count) {
  SessionState &s = g_session;
  s.outputCrc = Crc32Update(s.outputCrc, data, count);
  if (count == 0) return ST_OK;
  if (s.writeState != 0) return ST_DISKFULL;
  if (FileWrite(data, 1, count, s.outputFile) < count) return ReportWriteError();
  return ST_OK;
}

// A read-only file refuses deletion on Windows: clear its attributes first, so that a file
// given up is really gone.
void DeleteOutputFile(const char *path) {
  SetPathAttributes(path, 0);
  DeletePath(path);
}

static int OpenOutputFile() {
  SessionState &s = g_session;
  s.outputFile = FileOpen(s.entryName, "wb");
  if (!s.outputFile) {
    SetPathAttributes(s.entryName, 0);  // an existing read-only file
    s.outputFile = FileOpen(s.entryName, "wb");
  }
  if (!s.outputFile) {
    LogError(LoadText(TXT_CANNOT_CREATE), s.entryName);
    return 1;
  }
  return 0;
}

static void CloseOutputFile() {
  SessionState &s = g_session;
  FileClose(s.outputFile);
  s.outputFile = 0;
  uint32_t a = s.currentEntry->attributes;
  int applyAttributes = (a & 0x5F) != 0;
  if (FinishOutputFile(s.entryName, applyAttributes, a & 0x7F, 1, s.local.date, s.local.time) != 0)
    LogError(LoadText(TXT_CANNOT_OPEN), s.entryName);
}

static void CopyStored() {
  SessionState &s = g_session;
  s.copyPtr = s.window;
  s.copyCount = 0;
  for (;;) {
    int c = TakeEntryByte();
    if (c < 0 || s.writeState != 0) break;
    *s.copyPtr++ = static_cast<uint8_t>(c);
    if (++s.copyCount == WINDOW_SIZE) {
      PumpMessages();
      if (g_app.stopState != STOP_NONE) break;
      FlushWindow(s.window, WINDOW_SIZE);
      s.copyPtr = s.window;
      s.copyCount = 0;
    }
  }
  if (s.copyCount > 0) FlushWindow(s.window, static_cast<uint32_t>(s.copyCount));
}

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
  if (OpenOutputFile() != 0) return ST_DISKFULL;
  LimitInputToEntry();

  int decoded = 0;
  if (method == METHOD_STORED)
    CopyStored();
  else
    decoded = InflateEntry();
  CloseOutputFile();

  int result = ST_OK;
  if (s.writeState != 0) {
    DeleteOutputFile(s.entryName);
    LogError("%s", s.entryName);
    LogError(LoadText(TXT_WRITE_ERROR));
    result = ST_DISKFULL;
  } else if (g_app.stopState != STOP_NONE) {
    // Stopped by the user: the partial file goes, and nothing is reported as damaged, since
    // neither the data nor its CRC was at fault.
    DeleteOutputFile(s.entryName);
    result = ST_ERROR;
  } else if (decoded != 0) {
    LogError("%s", s.entryName);
    LogError(LoadText(decoded == 3 ? TXT_NO_MEMORY : TXT_DAMAGED));
    DeleteOutputFile(s.entryName);
    result = decoded == 3 ? ST_DECODEMEM : ST_ERROR;
  } else if (s.outputCrc != s.local.crc32) {
    int encrypted = s.currentEntry->flags & EI_ENCRYPTED;
    LogError(LoadText(encrypted ? TXT_CRC_FAILED_ENCRYPTED : TXT_CRC_FAILED), s.entryName);
    DeleteOutputFile(s.entryName);
    result = ST_ERROR;
  }
  RestoreInputAfterEntry();
  return result;
}
