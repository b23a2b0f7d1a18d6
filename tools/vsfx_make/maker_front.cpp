// The front the maker's check runs the engine with. The engine only checks (it decodes every
// entry and matches its CRC-32 and size, writing nothing); this front keeps the error lines
// and, for each entry announced, the name as an extraction would settle it with the values of
// its central header. It replaces nothing (nothing is there) and gives the maker's password.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/front.h"
#include "engine/run.h"
#include "maker.h"
#include "output/path_map.h"
#include "ui/script.h"
#include "ui/text_table.h"

CheckFront g_checkFront;

void FrontLoadString(int id, char *buffer, int size) {
  // AnnounceEntry loads this text for the line it adds next, and nothing else does.
  if (id == TXT_EXTRACTING) g_checkFront.announcing = true;
  CopyBuiltInText(id, buffer, size);
}

void FrontAddLine(const char *line) {
  CheckFront &f = g_checkFront;
  if (line[0] == '!' && line[1] == ' ') f.errors.push_back(line + 2);
  if (!f.announcing) return;
  f.announcing = false;
  // The refusals an extraction makes of the name itself (unsafe, too long for the system) come
  // as error lines; a name that is settled is kept as the output path it would take.
  ArchiveRun &run = *f.run;
  const EntryInfo &info = *run.entry.info;
  if (MapEntryPath(&run.entry, &run.folders, &run.output, 0) != PATH_REFUSED)
    f.entries.push_back({run.entry.path, info.crc32, info.uncompressedSize, info.flags});
}

void PumpMessages() {}
void PromptReplace(char *answer, char *, uint64_t, uint32_t) { *answer = 'Y'; }

int PromptPassword(char *password, const char *, int, int) {
  std::snprintf(password, PASSWORD_SIZE, "%s", g_checkFront.password.c_str());
  return password[0] != 0;
}

void FrontSetCaption(const char *) {}
void FrontSetDestination(const char *) {}
