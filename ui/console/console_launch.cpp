// After the extraction: the destination's folders, the setup program, the temp folder.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ui/console/console.h"

// Makes every missing folder of the path; failures show when the folder is entered.
void CreateFolderChain(const char *path) {
  char buffer[4096];
  snprintf(buffer, sizeof(buffer), "%s", path);
  for (char *p = buffer + 1; *p; p++) {
    if (*p != '/') continue;
    *p = 0;
    mkdir(buffer, 0777);
    *p = '/';
  }
  mkdir(buffer, 0777);
}

// Runs the command through the shell in the current folder (the destination) and waits.
int RunSetupCommand(const char *command) {
  fflush(stdout);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The setup program gets the usual dispositions, not ours: an ignored SIGXFSZ would
    // outlive exec.
    static const int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
    for (int signalNumber : kCaught) signal(signalNumber, SIG_DFL);
    execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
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
