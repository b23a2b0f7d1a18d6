// Where the stubs are: beside the maker in the build tree, or where `cmake --install` put them.
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "maker.h"

namespace fs = std::filesystem;

namespace {
fs::path MakerFolder() {
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return fs::current_path();
  self[length] = 0;
  return fs::path(self).parent_path();
}

bool EndsWithExe(const std::string &name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char &c : tail) c = char(tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}
}  // namespace

std::string FindStub(const std::string &choice, const std::string &output, const char *) {
  std::string kind = choice;
  if (kind.empty()) kind = EndsWithExe(output) ? "win32" : "linux";
  const bool windows = kind == "win32" || kind == "win64";
  if (!windows && kind != "linux") {
    if (!fs::is_regular_file(kind)) throw MakerError("the stub " + kind + " is not a file");
    return kind;
  }
  fs::path here = MakerFolder();
  // Build tree: build/host/vsfx-make beside build/host/vsfx, build/win32/vsfx.exe and
  // build/win64/vsfx.exe. Installed: <prefix>/bin/vsfx-make with the stubs in
  // <prefix>/lib/vsfx/ (the 64-bit one named vsfx64.exe there).
  const std::string installed = kind == "win32" ? "vsfx.exe" : kind == "win64" ? "vsfx64.exe" : "vsfx";
  const fs::path candidates[] = {
      windows ? here.parent_path() / kind / "vsfx.exe" : here / "vsfx",
      here.parent_path() / "lib" / "vsfx" / installed,
  };
  for (const fs::path &candidate : candidates)
    if (fs::is_regular_file(candidate)) return candidate.string();
  throw MakerError(std::string("no ") + kind + " stub found (looked for " + candidates[0].string() +
                   " and " + candidates[1].string() + "); build it, or name one with --stub FILE");
}
