// Where an entry goes: its name mapped to the output path, and an existing file there settled
// with the replace prompt (Yes, Yes to All, No, Cancel, or Rename to a name typed).
#include "engine/settle_output.h"
#include "core/entry_name.h"
#include "core/front.h"
#include "engine/archive_run.h"
#include "output/folder_modes.h"
#include "output/path_map.h"
#include "output/write_entry.h"

// Maps the name to its output path and settles an existing file with the replace prompt.
Decision SettleOutputPath(ArchiveRun *run) {
  ArchiveRun &s = *run;
  CurrentEntry &entry = s.entry;
  int nameEdited = 0;
  for (;;) {
    const PathPlan plan = MapEntryPath(&entry, &s.folders, &s.output, nameEdited);
    // A folder this run made takes the mode the archive gives it, once the run is over; one
    // that was there keeps its own.
    if (plan == PATH_FOLDER_MADE && entry.info->unixMode)
      DeferFolderMode(&s.folders, s.options, entry.path, entry.info->unixMode & 0777);
    if (plan != PATH_FILE) return NEXT_ENTRY;
    // A plain file or a link at the entry's own path may be replaced: the new file or link is
    // renamed over the name itself, so a link there is never followed (an upgrade over the
    // links a first run made). A FIFO or device would not be a file at all.
    const int kind = s.output.targetKind;
    if (kind == KIND_OTHER) {
      LogTextError(TXT_CANNOT_CREATE, entry.path);
      return NEXT_ENTRY;
    }
    if (kind == KIND_ABSENT || s.yesToAllAnswered) return GO_ON;

    int renamed = 0;
    while (!renamed) {
      // The prompt shows the path and takes a Rename answer in its place.
      char *name = entry.renamed;
      TextCopy(name, entry.path);
      // Cleared before each prompt: an answer still 0 afterwards means that no prompt
      // could be shown, and the entry is skipped rather than asked about forever.
      s.replaceAnswer = 0;
      PromptReplace(&s.replaceAnswer, name, entry.size,
                    (static_cast<uint32_t>(entry.local.date) << 16) | entry.local.time);
      switch (s.replaceAnswer) {
        case 'Y':
          return GO_ON;
        case 'A':
          s.yesToAllAnswered = 1;
          return GO_ON;
        case 'N':
          return NEXT_ENTRY;
        case 'C':
          return END_BLOCK;
        case 'R': {
          name[ENTRY_NAME_SIZE - 1] = 0;
          uint32_t length = TextLength(name);
          if (length > 0 && name[length - 1] == '\n') name[--length] = 0;
          if (length == 0) break;  // an empty name is no name: ask again
          // Nor is one longer than a path may be: it is never cut into another name.
          if (NameCharacterCount(name, length) > NAME_CHARS_MAX) break;
          nameEdited = 1;
          renamed = 1;
          break;
        }
        case 0:
          LogTextError(TXT_CANNOT_CREATE, entry.path);
          return NEXT_ENTRY;
        default:
          break;  // ask again
      }
    }
  }
}
