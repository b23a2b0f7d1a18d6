// The program's user-interface state: zero at start, never reset. One per process: there is
// one dialog (or terminal), one user who may press Stop, and one exit status that counts every
// error line shown, whichever run or front step showed it.
#pragma once
#include <stdint.h>

// STOP_REFUSED: the destination itself refused a file or folder (no permission, a read-only
// file system or medium), said in an error line; every further entry would fail alike.
enum { STOP_NONE = 0, STOP_REQUESTED = 1, STOP_CLOSING = 2, STOP_REFUSED = 3 };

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
};

extern AppState g_app;
