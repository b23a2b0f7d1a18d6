#include "support/front_double.h"

#include <cstring>

#include "core/app_state.h"
#include "core/front.h"
#include "engine/run.h"
#include "ui/text_table.h"

FrontDouble g_front;
ArchiveRun g_run;
RunOptions g_runOptions;

namespace {
void CopyBounded(char *destination, const std::string &source, size_t size) {
  size_t length = source.size() < size - 1 ? source.size() : size - 1;
  std::memcpy(destination, source.data(), length);
  destination[length] = 0;
}
}  // namespace

void ResetFrontAndApp() {
  g_front = FrontDouble();
  g_runOptions = RunOptions();
  g_app = AppState();
}

std::vector<std::string> ErrorLines() {
  std::vector<std::string> errors;
  for (const std::string &line : g_front.lines)
    if (line.compare(0, 2, "! ") == 0) errors.push_back(line);
  return errors;
}

void FrontLoadString(int id, char *buffer, int size) { CopyBuiltInText(id, buffer, size); }

void FrontAddLine(const char *line) { g_front.lines.push_back(line); }

void PumpMessages() {
  ++g_front.pumpCount;
  if (g_front.stopAtPump > 0 && g_front.pumpCount >= g_front.stopAtPump)
    g_app.stopState = g_front.stopStateToSet;
}

// Mirrors what every real front does before it asks: the script's Overwrite flag answers Yes,
// an earlier No to All answers No, Cancel requests the stop.
void PromptReplace(char *answer, char *name, uint64_t newSize, uint32_t newTime) {
  if (g_app.replaceWithoutPrompt) {
    *answer = 'Y';
    return;
  }
  if (g_app.skipAll) {
    *answer = 'N';
    return;
  }
  g_front.replacePrompts.push_back({name, newSize, newTime});
  if (g_front.replaceReplies.empty()) return;
  ReplaceReply reply = g_front.replaceReplies.front();
  g_front.replaceReplies.pop_front();
  switch (reply.answer) {
    case 'R':
      // The engine gives a buffer of ENTRY_NAME_SIZE: a typed name longer than a path may be
      // reaches it whole, to be refused there.
      CopyBounded(name, reply.newName, ENTRY_NAME_SIZE);
      break;
    case 'L':
      g_app.skipAll = 1;
      reply.answer = 'N';
      break;
    case 'C':
      g_app.stopState = STOP_REQUESTED;
      break;
  }
  *answer = reply.answer;
}

int PromptPassword(char *password, const char *name, int, int) {
  g_front.passwordPrompts.push_back(name);
  password[0] = 0;
  if (g_front.passwords.empty()) return 0;
  CopyBounded(password, g_front.passwords.front(), 81);
  g_front.passwords.pop_front();
  return password[0] != 0;
}
