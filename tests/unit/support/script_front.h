// What the comment script asked of the front: the caption and the destination it set.
#pragma once
#include <string>
#include <vector>

struct ScriptFrontSeen {
  std::vector<std::string> captions;
  std::vector<std::string> destinations;
};
extern ScriptFrontSeen g_scriptSeen;
void ResetScriptFront();
