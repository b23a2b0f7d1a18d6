// Modes of folder entries made on Unix. A folder's own mode may take away the right to write
// into it (0555), so modes are kept until the run ends and then applied, deepest folder
// first, as the folders were met in reverse.
#pragma once
#include <stdint.h>
#include "core/run_options.h"
#include "output/output_folders.h"

// Keeps mode for the folder at path, which this run created. Nothing when the front sets no
// modes, or when the list cannot grow (the folder keeps the mode it was made with).
void DeferFolderMode(OutputFolders *folders, const RunOptions *options, const char *path,
                     uint32_t mode);
// Applies the kept modes, last first, and forgets them.
void ApplyFolderModes(OutputFolders *folders, const RunOptions *options);
