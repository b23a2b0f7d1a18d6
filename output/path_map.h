// Entry names to output paths under the current folder.
#pragma once

// What mapping an entry's name came to.
enum PathPlan {
  PATH_FILE,         // a file to write at the path; the output's targetKind says what is there
  PATH_FOLDER_MADE,  // a folder entry whose folder this run made
  PATH_PASSED_OVER,  // a folder entry whose folder was there, a volume label, or nothing left
  PATH_REFUSED,      // not extracted (logged, but for a typed name that is only a root)
};

// Settles entryName as its canonical path (an edited name is the one the user typed) and makes
// the folders on the way. With g_app.checkOnly (vsfx-make's check) the name is settled and
// refused alike, but no folder is made.
PathPlan MapEntryPath(int nameEdited);
