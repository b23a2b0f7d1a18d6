// Program-wide user-interface state: zero at start, never reset.
#pragma once
#include <stdint.h>

enum { STOP_NONE = 0, STOP_REQUESTED = 1, STOP_CLOSING = 2 };

struct AppState {
  void *instance;    // module instance (Win32)
  void *mainDialog;  // start dialog: owner of the prompts and of the progress list
  int stopState;
  int overwriteAll;
  int skipAll;
  int errorCount;
  int errorsReported;
  int busy;
};

extern AppState g_app;
