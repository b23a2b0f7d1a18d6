// Where the stubs are: beside the maker in the build tree, or where `cmake --install` put them.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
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

void CheckStubFile(const std::string &stub) {
  // An ELF program (the Linux stub) or a PE one: "MZ", and at the offset it names "PE\0\0".
  std::ifstream file(stub, std::ios::binary);
  char head[64] = {};
  file.read(head, sizeof(head));
  size_t got = size_t(file.gcount());
  if (got >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return;
  if (got == sizeof(head) && head[0] == 'M' && head[1] == 'Z') {
    uint32_t at = 0;
    for (int i = 3; i >= 0; i--) at = at << 8 | uint8_t(head[0x3C + i]);
    char signature[4] = {};
    file.seekg(at);
    file.read(signature, 4);
    if (file.gcount() == 4 && std::memcmp(signature, "PE\0\0", 4) == 0) return;
  }
  throw MakerError("the stub " + stub + " is not a program (neither ELF nor PE): name a stub "
                   "with --stub win32, win64, linux or the file of one");
}
