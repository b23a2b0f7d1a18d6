// Entry names to output paths under the current folder.
#pragma once

// Settles entryName as its canonical path (an edited name is the one the user typed) and makes
// the folders on the way. ST_OK for a file to write, ST_FOLDERMADE or 2 for a folder entry
// (made by it, or there already) and for an entry passed over, 3 when it is not extracted
// (logged, but for a typed name that is only a root). With ST_OK, targetKind in the session
// says what stands at the path. With g_app.checkOnly (vsfx-make's check) the name is settled and
// refused alike, but no folder is made.
int MapEntryPath(int nameEdited);
