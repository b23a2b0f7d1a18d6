// The front the maker's check runs the engine with: it records the lines, replaces nothing
// twice (the check extracts into an empty folder), and gives the maker's password.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/app_state.h"
#include "ui/front.h"
#include "ui/script.h"

std::vector<std::string> g_makerLines;
std::string g_makerPassword;

namespace {
struct NumberedText {
  int id;
  const char *text;
};
#define VSFX_TEXT_ROW(id, text) {id, text},
const NumberedText kTexts[] = {VSFX_TEXTS(VSFX_TEXT_ROW)};
#undef VSFX_TEXT_ROW
}  // namespace

void FrontLoadString(int id, char *buffer, int size) {
  buffer[0] = 0;
  for (const NumberedText &t : kTexts)
    if (t.id == id) std::snprintf(buffer, size_t(size), "%s", t.text);
}

void FrontAddLine(const char *line) { g_makerLines.push_back(line); }
void PumpMessages() {}
void PromptReplace(char *answer, char *, uint32_t, uint32_t) { *answer = 'Y'; }

int PromptPassword(char *password, const char *) {
  std::snprintf(password, 81, "%s", g_makerPassword.c_str());
  return password[0] != 0;
}

void FrontSetCaption(const char *) {}
void FrontSetDestination(const char *) {}
