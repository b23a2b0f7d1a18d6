/*
 * Test front that records each caption and destination the script sets; ResetScriptFront empties
 * both lists and zeroes g_launch.
 */
#include "support/script_front.h"

#include <cstring>

#include "ui/script.h"

ScriptFrontSeen g_scriptSeen;

void ResetScriptFront() {
  g_scriptSeen = ScriptFrontSeen();
  std::memset(&g_launch, 0, sizeof(g_launch));
}

void FrontSetCaption(const char *title) { g_scriptSeen.captions.push_back(title); }
void FrontSetDestination(const char *path) { g_scriptSeen.destinations.push_back(path); }
