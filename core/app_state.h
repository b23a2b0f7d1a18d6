// Program-wide user-interface state: zero at start, never reset.
#pragma once
#include <stdint.h>

// STOP_REFUSED: the destination itself refused a file or folder (no permission, a read-only
// file system or medium), said in an error line; every further entry would fail alike.
enum { STOP_NONE = 0, STOP_REQUESTED = 1, STOP_CLOSING = 2, STOP_REFUSED = 3 };

// Called for each entry instead of extracting it, when the front only lists the archive:
// the entry's name, uncompressed size, DOS date and time, and whether it is encrypted.
typedef void (*ListEntryCallback)(const char *name, uint64_t size, uint16_t date, uint16_t time,
                                  int encrypted);

struct AppState {
  void *instance;    // module instance (Win32)
  void *mainDialog;  // start dialog: owner of the prompts and of the progress list
  int stopState;
  // Every existing file is replaced without a prompt: the script's Overwrite=1, or the command
  // line's overwrite (or silent) option. Set before the run; the fronts' prompts answer Yes.
  int replaceWithoutPrompt;
  int skipAll;
  int errorCount;
  int errorsReported;
  int busy;
  // Set only by the console front; the Windows program leaves them 0.
  ListEntryCallback listEntry;  // set: list the entries, extract nothing
  int checkOnly;                // decode and check every entry, create no file or folder
  int passwordTries;            // prompts for one entry's password; 0 means one
  int passwordTry;              // which prompt of the entry is showing, from 0
  // Set: gives a new file the permission bits (0777 at most) of an entry made on Unix.
  void (*applyUnixMode)(const char *path, uint32_t mode);
  // Set: makes a symbolic link at path to target, in the place of a file there. 0, or -1.
  // Unset, a link entry is written as a small file holding its target.
  int (*makeLink)(const char *target, const char *path);
};

extern AppState g_app;

// What only the console front (or a maker's check) sets: in the Windows program each is a
// constant (0, null), so that the code behind it is left out of the program.
#ifdef VSFX_WINDOWS_PROGRAM
inline int CheckingOnly() { return 0; }
inline ListEntryCallback ListEntryHook() { return nullptr; }
inline void (*UnixModeHook())(const char *, uint32_t) { return nullptr; }
inline int (*MakeLinkHook())(const char *, const char *) { return nullptr; }
#else
inline int CheckingOnly() { return g_app.checkOnly; }
inline ListEntryCallback ListEntryHook() { return g_app.listEntry; }
inline void (*UnixModeHook())(const char *, uint32_t) { return g_app.applyUnixMode; }
inline int (*MakeLinkHook())(const char *, const char *) { return g_app.makeLink; }
#endif
