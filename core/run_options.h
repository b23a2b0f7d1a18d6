// What a front asks of one run beyond extracting: listing, checking, its prompts, what it does
// with Unix modes and links. The front fills a RunOptions and the run keeps a pointer to it.
#pragma once
#include <stdint.h>

// Called for each entry instead of extracting it, when the front only lists the archive:
// the entry's name, uncompressed size, DOS date and time, and whether it is encrypted.
typedef void (*ListEntryCallback)(const char *name, uint64_t size, uint16_t date, uint16_t time,
                                  int encrypted);

// Owned by the front (or a maker's check), which sets it before the run and keeps it for the
// run's length. All zero is the Windows program's run: extract, one password prompt, no modes,
// links written as small files.
struct RunOptions {
  ListEntryCallback listEntry;  // set: list the entries, extract nothing
  int checkOnly;                // decode and check every entry, create no file or folder
  int passwordTries;            // prompts for one entry's password; 0 means one
  // Set: gives a new file the permission bits (0777 at most) of an entry made on Unix.
  void (*applyUnixMode)(const char *path, uint32_t mode);
  // Set: makes a symbolic link at path to target, in the place of a file there. 0, or -1.
  // Unset, a link entry is written as a small file holding its target.
  int (*makeLink)(const char *target, const char *path);
  // Set: the script's Setup command, read when the run starts; the run counts the files of the
  // archive it names and how many of them it wrote (engine/setup_files.h).
  const char *setupCommand;
};

// What only the console front (or a maker's check) sets: in the Windows program each is a
// constant (0, null) whatever the options say, so that the code behind it is left out of the
// program.
#ifdef VSFX_WINDOWS_PROGRAM
inline int CheckingOnly(const RunOptions *) { return 0; }
inline ListEntryCallback ListEntryHook(const RunOptions *) { return nullptr; }
inline void (*UnixModeHook(const RunOptions *))(const char *, uint32_t) { return nullptr; }
inline int (*MakeLinkHook(const RunOptions *))(const char *, const char *) { return nullptr; }
inline int PasswordTries(const RunOptions *) { return 1; }
#else
inline int CheckingOnly(const RunOptions *o) { return o->checkOnly; }
inline ListEntryCallback ListEntryHook(const RunOptions *o) { return o->listEntry; }
inline void (*UnixModeHook(const RunOptions *o))(const char *, uint32_t) { return o->applyUnixMode; }
inline int (*MakeLinkHook(const RunOptions *o))(const char *, const char *) { return o->makeLink; }
inline int PasswordTries(const RunOptions *o) { return o->passwordTries > 0 ? o->passwordTries : 1; }
#endif
