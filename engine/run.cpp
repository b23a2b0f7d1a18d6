// One extraction run: reset, buffers, result mapping, release.
#include "engine/run.h"
#include "core/app_state.h"
#include "core/front.h"
#include "core/input.h"
#include "core/session.h"
#include "decode/decrypt.h"
#include "decode/inflate.h"
#include "engine/entry_loop.h"
#include "engine/entry_spans.h"
#include "engine/locate.h"
#include "output/folder_modes.h"

namespace {
// The signature tails are kept apart from "PK" so that the program's own bytes never hold a
// complete ZIP signature (the end-record search would otherwise find one in the stub).
// Read through a volatile pointer so that the compiler cannot fold them into one constant
// either (volatile objects themselves would take a writable section of the file).
const char localTail[3] = {3, 4, 0};
const char centralTail[3] = {1, 2, 0};
const char endTail[3] = {5, 6, 0};

void BuildSignature(char *signature, const volatile char *tail) {
  signature[0] = 0x50;
  signature[1] = 0x4B;
  for (int i = 0; i < 3; i++) signature[2 + i] = tail[i];
}

void BuildSignatures() {
  SessionState &s = g_session;
  BuildSignature(s.localSignature, localTail);
  BuildSignature(s.centralSignature, centralTail);
  BuildSignature(s.endSignature, endTail);
}
}  // namespace

namespace {
// The decoder and the output of the run (static storage, as the session's: the Windows
// program's file does not grow by them).
Inflater runDecoder;
EntryOutput runOutput;
}  // namespace

void ResetSession() {
  MemFill(&g_session, 0, sizeof(g_session));
  MemFill(&runDecoder, 0, sizeof(runDecoder));
  MemFill(&runOutput, 0, sizeof(runOutput));
  SessionState &s = g_session;
  s.currentEntry = s.entryBlock;
  s.passwordCallback = AskPassword;
  s.decoder = &runDecoder;
  s.output = &runOutput;
  runDecoder.input = &s.input;
  runDecoder.output = &runOutput;
  runOutput.bytesDone = &s.bytesDone;
}

void ReleaseSession() {
  SessionState &s = g_session;
  FreeCodeTables(s.decoder);
  ReleaseEntryStarts();
  MemFree(s.folderModes);
  s.folderModes = nullptr;
  if (s.rememberedPassword) {
    MemFill(s.rememberedPassword, 0, PASSWORD_SIZE);
    MemFree(s.rememberedPassword);
    s.rememberedPassword = nullptr;
  }
  FreeInputBuffer(&s.input);
}

int RunExtraction() {
  SessionState &s = g_session;
  if (!AllocateInputBuffer(&s.input)) {
    LogTextError(TXT_NO_MEMORY);
    return ST_NOMEM;
  }
  BuildSignatures();
  int found = ST_OK;
  int status = OpenCentralDirectory(&found);
  if (status == ST_OK) {
    const int extracted = ExtractAllEntries();
    status = found > extracted ? found : extracted;
    CloseArchive();
  }
  ApplyFolderModes();
  int result = status == ST_ISFOLDER ? ST_NOARCHIVE : status;
  if (status == ST_NOARCHIVE) LogError(LoadText(TXT_CANNOT_OPEN), s.archivePath);
  ReleaseSession();
  return result;
}

void ReadArchiveComment(const char *path, char **text, uint32_t *length) {
  ResetSession();
  g_session.archivePath = path;
  if (AllocateInputBuffer(&g_session.input)) {
    BuildSignatures();
    ReadEndComment(text, length);
  }
  ReleaseSession();
}

RunOutcome ExtractArchive(const char *modulePath) {
  ResetSession();
  g_session.archivePath = modulePath;
  // The worst status the run met says which failure it was (the tests read it); what the user
  // is told is in the error lines already, and every one of them counts for the exit status.
  RunExtraction();
  MemFree(g_session.extraField);
  g_session.extraField = nullptr;
  if (g_app.errorCount > 0) return RUN_ERRORS;
  return g_app.stopState != STOP_NONE ? RUN_STOPPED : RUN_DONE;
}
