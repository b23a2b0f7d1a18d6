// Entry names to output paths under the current folder.
#pragma once
#include "core/current_entry.h"
#include "output/output_folders.h"
#include "output/write_entry.h"

// What mapping an entry's name came to.
enum PathPlan {
  PATH_FILE,         // a file to write at the path; the output's targetKind says what is there
  PATH_FOLDER_MADE,  // a folder entry whose folder this run made
  PATH_PASSED_OVER,  // a folder entry whose folder was there, a volume label, or nothing left
  PATH_REFUSED,      // not extracted (logged, but for a typed name that is only a root)
};

// Settles the entry's name (with nameEdited, the Rename answer the user typed) as its canonical
// path in entry->path and makes the folders on the way; out->targetKind says what stands at a
// file's path. With the check-only option (vsfx-make's check) the name is settled and refused
// alike, but no folder is made.
PathPlan MapEntryPath(CurrentEntry *entry, OutputFolders *folders, EntryOutput *out,
                      int nameEdited);
