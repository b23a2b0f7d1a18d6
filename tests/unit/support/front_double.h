// The test-double front: records every progress line and answers the prompts from queues,
// so a test can run the engine and then look at exactly what a user would have seen.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct ReplaceReply {
  char answer;          // 'Y', 'A', 'R', 'N', 'L' (No to All), 'C'
  std::string newName;  // used with 'R'
};

struct ReplacePromptSeen {
  std::string name;
  uint64_t newSize;
  uint32_t newTime;  // DOS date in the high 16 bits, DOS time in the low 16 bits
};

struct FrontDouble {
  std::vector<std::string> lines;
  int pumpCount = 0;
  int stopAtPump = 0;  // when > 0: the pump with this number sets stopState
  int stopStateToSet = 1;
  std::deque<ReplaceReply> replaceReplies;  // empty: the prompt "cannot be shown"
  std::vector<ReplacePromptSeen> replacePrompts;
  std::deque<std::string> passwords;  // empty: the user cancels
  std::vector<std::string> passwordPrompts;
};

extern FrontDouble g_front;

struct ArchiveRun;  // engine/archive_run.h
struct RunOptions;  // core/run_options.h
// The run record and its options, which the double owns as every front owns its own.
extern ArchiveRun g_run;
extern RunOptions g_runOptions;

// Clears the double, the run's options and the program-wide user-interface state.
void ResetFrontAndApp();

// The lines that start with "! ", in order.
std::vector<std::string> ErrorLines();
