// The Linux self-extractor: extracts the archive appended to its own file into the current
// folder. Exit status: 0 when no error line was logged, 1 when one was, 2 when cancelled.
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include "engine/session.h"
#include "ui/app_state.h"

int main() {
  // Unbuffered, so that no answer or password lingers in a read-ahead buffer we cannot wipe.
  setvbuf(stdin, nullptr, _IONBF, 0);
  static char modulePath[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", modulePath, sizeof(modulePath) - 1);
  if (length <= 0) {
    fputs("! Cannot find the program's own file\n", stderr);
    return 1;
  }
  modulePath[length] = 0;
  ExtractArchive(modulePath);
  fflush(stdout);
  if (g_app.stopState != STOP_NONE) return 2;
  return g_app.errorCount > 0 ? 1 : 0;
}
