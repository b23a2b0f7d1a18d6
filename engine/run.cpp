// One extraction run: reset, buffers, result mapping, release.
#include "engine/run.h"
#include "core/app_state.h"
#include "core/front.h"
#include "core/input.h"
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

void BuildSignatures(ArchiveRun *run) {
  BuildSignature(run->localSignature, localTail);
  BuildSignature(run->centralSignature, centralTail);
  BuildSignature(run->endSignature, endTail);
}
}  // namespace

void ResetRun(ArchiveRun *run, const RunOptions *options) {
  MemFill(run, 0, sizeof(*run));
  run->options = options;
  run->entry.info = run->block.entries;
  run->decoder.input = &run->input;
  run->decoder.output = &run->output;
  run->output.bytesDone = &run->progress.bytesDone;
  run->output.options = options;
  run->output.entry = &run->entry;
}

void ReleaseRun(ArchiveRun *run) {
  FreeCodeTables(&run->decoder);
  ReleaseEntryStarts(&run->entryStarts);
  MemFree(run->folders.modes);
  run->folders.modes = nullptr;
  ForgetPassword(&run->passwords);
  FreeInputBuffer(&run->input);
  MemFree(run->entry.extraField);
  run->entry.extraField = nullptr;
}

namespace {
// What the run came to, for the front: every error line shown counts, also one the front showed
// before the run.
RunOutcome OutcomeOfRun() {
  if (g_app.errorCount > 0) return RUN_ERRORS;
  return g_app.stopState != STOP_NONE ? RUN_STOPPED : RUN_DONE;
}
}  // namespace

RunOutcome RunExtraction(ArchiveRun *run) {
  if (!AllocateInputBuffer(&run->input)) {
    LogFault(TXT_NO_MEMORY);
    return OutcomeOfRun();
  }
  BuildSignatures(run);
  const int status = OpenCentralDirectory(run);
  if (status == ST_OK) {
    ExtractAllEntries(run);
    CloseArchive(run);
  }
  ApplyFolderModes(&run->folders, run->options);
  if (status == ST_NOARCHIVE) LogError(LoadText(TXT_CANNOT_OPEN), run->archivePath);
  ReleaseRun(run);
  return OutcomeOfRun();
}

// In the 32-bit Windows program the engine reaches the run through the pointer a front gives,
// never at the fixed address of the front's record: noipa keeps the compiler from specialising
// every step for that address, which would give each access to the run a 4-byte absolute
// address and a relocation (1 KB more file) instead of a short offset from the pointer. On
// x86-64 a fixed address costs no relocation and the specialised steps come out shorter.
#if defined(__i386__)
#define VSFX_RUN_ENTRY __attribute__((noipa))
#else
#define VSFX_RUN_ENTRY
#endif

VSFX_RUN_ENTRY void ReadArchiveComment(ArchiveRun *run, const char *path, char **text,
                                       uint32_t *length) {
  ResetRun(run, nullptr);  // reading the end record asks no option
  run->archivePath = path;
  if (AllocateInputBuffer(&run->input)) {
    BuildSignatures(run);
    ReadEndComment(run, text, length);
  }
  ReleaseRun(run);
}

VSFX_RUN_ENTRY RunOutcome ExtractArchive(ArchiveRun *run, const char *modulePath,
                                         const RunOptions *options) {
  ResetRun(run, options);
  run->archivePath = modulePath;
  return RunExtraction(run);
}
