// How the engine reports to the user and asks: the same calls in every build.
// core/report.cpp implements the shared part on top of the Front* functions, which each
// front (Win32 dialogs, Linux console, the test double) provides. The build links one front.
#pragma once
#include <stdint.h>
#include "core/text_ids.h"

// Shared (core/report.cpp)
const char *LoadText(int id);  // valid until eight further calls
void LogLine(const char *format, ...);
void LogError(const char *format, ...);
// The error line of one text whose %s is name: the entry's name or path it is about.
void LogTextError(int id, const char *name);
// The error line of a text that names nothing (damage, no memory): one short call for the
// many places in the engine that report them.
void LogFault(int id);
// The error line of a "Cannot ..." text whose %s is name, with the system's reason for the
// call that has just failed: "Cannot create folder share: Permission denied". Call it at once
// after that call. Returns SystemReason's answer: 1 when the folder refuses anything.
int LogCannot(int id, const char *name);
// LogCannot for a file or folder the run makes at name (a path in the destination). One that
// the destination itself refuses (a name directly in it, and a reason that refuses anything)
// ends the run (STOP_REFUSED): every further entry would fail alike.
void LogCannotMake(int id, const char *name);
int AnnounceEntry(const char *name);  // nonzero: go on; 0: stop

// Per front
void FrontLoadString(int id, char *buffer, int size);  // empty text for an unknown id
void FrontAddLine(const char *line);
void PumpMessages();
// answer: out, left unchanged when no prompt can be shown; name: the caller's ENTRY_NAME_SIZE
// buffer with the existing file's path, which a Rename answer replaces with the new name;
// newSize: the entry's whole size, also beyond 4 GB.
void PromptReplace(char *answer, char *name, uint64_t newSize, uint32_t newTime);
// password: the caller's 81-byte buffer; attempt: which prompt for this entry it is, from 0, of
// at most attempts. 1 when a non-empty password was entered, else 0.
int PromptPassword(char *password, const char *name, int attempt, int attempts);
