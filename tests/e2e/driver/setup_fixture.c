/* Stands in for an archive's setup program: records which copy of it ran and where, waits
   for a release file when given one, and exits with the code given.
   setup_fixture.exe <marker file> <release file or -> <exit code> */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
  if (argc < 4) return 100;
  char module[MAX_PATH], folder[MAX_PATH];
  GetModuleFileNameA(NULL, module, MAX_PATH);
  GetCurrentDirectoryA(MAX_PATH, folder);
  FILE *marker = fopen(argv[1], "w");
  if (!marker) return 101;
  fprintf(marker, "module %s\ncwd %s\n", module, folder);
  fflush(marker);
  if (strcmp(argv[2], "-")) {
    for (int t = 0; t < 60000 && GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES; t += 20) Sleep(20);
  }
  fprintf(marker, "done\n");
  fclose(marker);
  return atoi(argv[3]);
}
