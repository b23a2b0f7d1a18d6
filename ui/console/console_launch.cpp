// After the extraction: the destination's folders, the setup program, the temp folder.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ui/console/console.h"
#include "ui/script.h"

int CreateFolderPath(const char *path) {
  char buffer[4096];
  if (!path[0]) return ENOENT;
  if (snprintf(buffer, sizeof(buffer), "%s", path) >= static_cast<int>(sizeof(buffer))) return ENAMETOOLONG;
  for (char *p = buffer + 1;; p++) {
    if (*p != '/' && *p != 0) continue;
    char saved = *p;
    *p = 0;
    // A folder that is there already (or a name that is not a folder) shows when it is
    // entered; only a folder that should have been made and was not is an error here.
    if (mkdir(buffer, 0777) != 0 && errno != EEXIST) return errno;
    *p = saved;
    if (saved == 0) return 0;
  }
}

// Runs the command through the shell in the current folder (the destination) and waits.
// The arguments follow as "$@": each stays one word, whatever spaces or quotes it holds,
// while the command itself is still a shell command line.
int RunSetupCommand(const char *command, char **arguments, int argumentCount) {
  char withArguments[LAUNCH_PATH_SIZE + 8];
  if (argumentCount > 0) {
    snprintf(withArguments, sizeof(withArguments), "%s \"$@\"", command);
    command = withArguments;
  }
  fflush(stdout);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The setup program gets the usual dispositions, not ours: an ignored SIGXFSZ would
    // outlive exec.
    static const int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
    for (int signalNumber : kCaught) signal(signalNumber, SIG_DFL);
    char **words = static_cast<char **>(calloc(static_cast<size_t>(argumentCount) + 5, sizeof(char *)));
    if (!words) _exit(127);
    words[0] = const_cast<char *>("sh");
    words[1] = const_cast<char *>("-c");
    words[2] = const_cast<char *>(command);
    words[3] = const_cast<char *>("sh");  // $0 of the command
    for (int i = 0; i < argumentCount; i++) words[4 + i] = arguments[i];
    execv("/bin/sh", words);
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Removes a folder and everything in it without following symbolic links out of it.
static void RemoveInside(int folder) {
  DIR *listing = fdopendir(dup(folder));
  if (!listing) return;
  while (struct dirent *item = readdir(listing)) {
    const char *name = item->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat st;
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner >= 0) {
        fchmod(inner, st.st_mode | S_IRWXU);
        RemoveInside(inner);
        close(inner);
      }
      unlinkat(folder, name, AT_REMOVEDIR);
    } else {
      unlinkat(folder, name, 0);
    }
  }
  closedir(listing);
}

void RemoveFolderTree(const char *path) {
  int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  RemoveInside(folder);
  close(folder);
  rmdir(path);
}
