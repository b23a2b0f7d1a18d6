// The front the maker's check runs the engine with: it records the lines, replaces nothing
// twice (the check extracts into an empty folder), and gives the maker's password.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/front.h"
#include "ui/script.h"
#include "ui/text_table.h"

std::vector<std::string> g_makerLines;
std::string g_makerPassword;


void FrontLoadString(int id, char *buffer, int size) { CopyBuiltInText(id, buffer, size); }

void FrontAddLine(const char *line) { g_makerLines.push_back(line); }
void PumpMessages() {}
void PromptReplace(char *answer, char *, uint64_t, uint32_t) { *answer = 'Y'; }

int PromptPassword(char *password, const char *) {
  std::snprintf(password, 81, "%s", g_makerPassword.c_str());
  return password[0] != 0;
}

void FrontSetCaption(const char *) {}
void FrontSetDestination(const char *) {}
