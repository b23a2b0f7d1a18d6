// The Setup command's program is its first word: up to the first blank, unless it is quoted.
// An author who writes a path with a space unquoted ("C:\Program Files\My App\setup.exe /q")
// gets another program on the user's machine (C:\Program, or C:\Program.exe if one is there),
// so such a command is refused here with the form that would work.
#include "maker.h"

#include <algorithm>
#include <set>

namespace {

// A name as the entries hold it: '/' between folders, no leading ".\", any letter case.
std::string Normalized(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  while (name.size() > 2 && name[0] == '.' && name[1] == '/') name.erase(0, 2);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return c < 0x80 ? char(std::tolower(c)) : char(c); });
  return name;
}

bool HasFolderPart(const std::string &word) {
  return word.find_first_of("\\/:") != std::string::npos;
}

bool HasExtension(const std::string &word) {
  size_t slash = word.find_last_of("\\/");
  size_t dot = word.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

bool IsRooted(const std::string &word) {
  return !word.empty() && (word[0] == '\\' || word[0] == '/' ||
                           (word.size() > 1 && word[1] == ':' && std::isalpha((unsigned char)word[0])));
}

}  // namespace

void CheckSetupProgram(const std::string &setup, const std::vector<std::string> &entryNames) {
  if (setup.empty() || setup[0] == '"') return;
  size_t firstBlank = setup.find_first_of(" \t");
  if (firstBlank == std::string::npos) return;
  std::set<std::string> names;
  for (const std::string &name : entryNames) names.insert(Normalized(name));
  auto inInput = [&](const std::string &word) {
    if (names.count(Normalized(word))) return true;
    // A plain name without an extension is also found with ".exe" on Windows.
    return !HasFolderPart(word) && !HasExtension(word) && names.count(Normalized(word + ".exe"));
  };
  const std::string first = setup.substr(0, firstBlank);
  if (inInput(first)) return;
  auto refuse = [&](const std::string &program) {
    throw MakerError("the Setup command \"" + setup + "\" starts the program \"" + first +
                     "\", not \"" + program + "\": put the program in double quotes: \"" + program +
                     "\"" + setup.substr(program.size()));
  };
  for (size_t blank = setup.find_first_of(" \t", firstBlank + 1);; blank = setup.find_first_of(" \t", blank + 1)) {
    std::string program = setup.substr(0, blank);
    if (inInput(program)) refuse(program);
    if (blank == std::string::npos) break;
  }
  // A rooted path cannot be looked up here; one whose next word goes on into folders
  // ("C:\Program Files\My App\setup.exe") was meant as one path.
  size_t secondEnd = setup.find_first_of(" \t", firstBlank + 1);
  std::string second = setup.substr(firstBlank + 1, secondEnd == std::string::npos ? std::string::npos
                                                                                   : secondEnd - firstBlank - 1);
  if (IsRooted(first) && !HasExtension(first) && HasFolderPart(second)) {
    size_t end = setup.find_first_of(" \t", firstBlank + 1);
    while (end != std::string::npos && !HasExtension(setup.substr(0, end)))
      end = setup.find_first_of(" \t", end + 1);
    refuse(setup.substr(0, end));
  }
}
