// The files of the archive the script's setup command names, counted through the run: a
// program left from before (the user kept the old setup.exe, or the entry was skipped or
// refused) is not the archive's, and is never started in its place.
#pragma once
#include <stdint.h>

struct ArchiveRun;  // engine/archive_run.h

// Counts the entry (its name as the central directory gives it) when the command names it.
void CountSetupFile(ArchiveRun *run, const char *name);
// Counts a file this run wrote at path (its canonical output path) when the command names it.
void CountSetupFileWritten(ArchiveRun *run, const char *path);
// 1 when the archive holds a file the command names that this run did not write; 0 when every
// such file was written, or the archive holds none (a program of the system).
int SetupFileNotExtracted(const ArchiveRun *run);

// 1 when a word of command names the file name (both relative, '/' or '\' between their
// components, empty and "." components dropped, letters in either case, a word without an
// extension also as the same name with ".exe", as Windows finds a program).
int CommandNamesFile(const char *command, const char *name);
