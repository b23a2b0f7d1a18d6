// Where the stubs are: beside the maker in the build tree, or where `cmake --install` put them
// (on Windows: in the maker's own folder, where a user unpacks them with it).
#include <algorithm>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <vector>

#include "maker.h"
#include "maker_platform.h"

namespace fs = std::filesystem;

namespace {
// The stubs --stub names: where each lies in the build tree, seen from the maker's folder
// (build/host/vsfx-make, build/win64/vsfx-make.exe: the stub of the same build beside it, the
// others in the folders beside that one), and its name where they are installed:
// <prefix>/lib/vsfx/ after `cmake --install` on Linux, the maker's own folder on Windows.
// A Windows stub names the machine its PE header must give, so that a file of the other kind
// at the place looked in is refused rather than taken ("win64" once took the 32-bit vsfx.exe
// that lies beside the installed Windows maker).
enum : uint16_t { kAnyMachine = 0, kI386 = 0x14C, kAmd64 = 0x8664 };
struct NamedStub {
  const char *kind;
  const char *buildFolder;  // a folder beside the maker's; null: the maker's own
  const char *buildName;
  const char *installedName;
  uint16_t machine;
};
#ifdef _WIN32
const NamedStub kNamedStubs[] = {
    {"linux", "host", "vsfx", "vsfx", kAnyMachine},
    {"linux-arm64", "host-arm64", "vsfx", "vsfx-arm64", kAnyMachine},
    {"win32", "win32", "vsfx.exe", "vsfx.exe", kI386},
    {"win64", nullptr, "vsfx.exe", "vsfx64.exe", kAmd64},
};
fs::path InstalledStubFolder(const fs::path &makerFolder) { return makerFolder; }
#else
const NamedStub kNamedStubs[] = {
    {"linux", nullptr, "vsfx", "vsfx", kAnyMachine},
    {"linux-arm64", "host-arm64", "vsfx", "vsfx-arm64", kAnyMachine},
    {"win32", "win32", "vsfx.exe", "vsfx.exe", kI386},
    {"win64", "win64", "vsfx.exe", "vsfx64.exe", kAmd64},
};
fs::path InstalledStubFolder(const fs::path &makerFolder) { return makerFolder.parent_path() / "lib" / "vsfx"; }
#endif

fs::path MakerFolder() {
  std::string folder = ProgramFolder();
  return folder.empty() ? fs::current_path() : PathOf(folder);
}

// The build tree holds CMake's cache beside the maker; an installed maker has none. Only the
// one layout the maker stands in is looked at: the same file name means another stub in the
// other (vsfx.exe beside the Windows maker is the 64-bit program in build/win64, the 32-bit
// one where it is installed).
bool InBuildTree(const fs::path &makerFolder) { return fs::is_regular_file(makerFolder / "CMakeCache.txt"); }

// The machine field of a PE file's header, or 0 when the file is no PE program.
uint16_t PeMachine(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char head[64] = {};
  file.read(reinterpret_cast<char *>(head), sizeof(head));
  if (file.gcount() != sizeof(head) || head[0] != 'M' || head[1] != 'Z') return 0;
  uint32_t at = uint32_t(head[0x3C]) | uint32_t(head[0x3D]) << 8 | uint32_t(head[0x3E]) << 16 |
                uint32_t(head[0x3F]) << 24;
  unsigned char signature[6] = {};
  file.seekg(at);
  file.read(reinterpret_cast<char *>(signature), sizeof(signature));
  if (file.gcount() != sizeof(signature) || std::memcmp(signature, "PE\0\0", 4) != 0) return 0;
  return uint16_t(signature[4] | signature[5] << 8);
}

bool EndsWithExe(const std::string &name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char &c : tail) c = char(tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}
}  // namespace

std::string FindStub(const std::string &choice, const std::string &output) {
  std::string kind = choice;
  if (kind.empty()) kind = EndsWithExe(output) ? "win32" : "linux";
  const NamedStub *named = nullptr;
  for (const NamedStub &stub : kNamedStubs)
    if (kind == stub.kind) named = &stub;
  if (!named) {
    if (!fs::is_regular_file(PathOf(kind))) throw MakerError("the stub " + kind + " is not a file");
    return kind;
  }
  fs::path here = MakerFolder();
  const fs::path candidate =
      InBuildTree(here) ? (named->buildFolder ? here.parent_path() / named->buildFolder : here) / named->buildName
                        : InstalledStubFolder(here) / named->installedName;
  if (!fs::is_regular_file(candidate))
    throw MakerError(std::string("no ") + kind + " stub found (looked for " + candidate.u8string() +
                     "); build it, or name one with --stub FILE");
  if (named->machine != kAnyMachine && PeMachine(candidate) != named->machine)
    throw MakerError(std::string("the ") + kind + " stub " + candidate.u8string() + " is not the " +
                     (named->machine == kAmd64 ? "x86-64" : "32-bit x86") + " Windows program");
  return candidate.u8string();
}

StubKind CheckStubFile(const std::string &stub) {
  // An ELF program (the Linux stub) or a PE one: "MZ", and at the offset it names "PE\0\0".
  std::ifstream file(PathOf(stub), std::ios::binary);
  char head[64] = {};
  file.read(head, sizeof(head));
  size_t got = size_t(file.gcount());
  if (got >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return StubKind::kElf;
  if (got == sizeof(head) && head[0] == 'M' && head[1] == 'Z') {
    uint32_t at = 0;
    for (int i = 3; i >= 0; i--) at = at << 8 | uint8_t(head[0x3C + i]);
    char signature[4] = {};
    file.seekg(at);
    file.read(signature, 4);
    if (file.gcount() == 4 && std::memcmp(signature, "PE\0\0", 4) == 0) return StubKind::kPe;
  }
  throw MakerError("the stub " + stub + " is not a program (neither ELF nor PE): name a stub "
                   "with --stub win32, win64, linux, linux-arm64 or the file of one");
}

// The Windows program's manifest keeps 12 spaces after its level, so that the longer
// requireAdministrator fits in the same bytes and the resource keeps its size and place.
namespace {
std::string InvokerLevel() { return std::string("level=\"asInvoker\"") + std::string(12, ' '); }

LevelPatch LevelPatchAt(const std::vector<uint64_t> &found, const std::string &stub) {
  if (found.size() != 1)
    throw MakerError("the stub's manifest cannot be raised: " + stub + " holds the text level=\"asInvoker\" "
                     "followed by 12 spaces " + std::to_string(found.size()) + " times, not once");
  std::string raised = "level=\"requireAdministrator\"";
  raised.resize(InvokerLevel().size(), ' ');
  return {found[0], raised};
}
}  // namespace

LevelPatch FindLevelToRaise(const std::string &stub) {
  const std::string invoker = InvokerLevel();
  std::ifstream file(PathOf(stub), std::ios::binary);
  if (!file) throw MakerError("cannot read " + stub);
  // Read a piece at a time; the tail of each piece goes in front of the next, so that a text
  // across two pieces is found once.
  std::string piece(1 << 20, '\0'), window;
  uint64_t windowAt = 0;
  std::vector<uint64_t> found;
  while (file.read(&piece[0], std::streamsize(piece.size())) || file.gcount() > 0) {
    window.append(piece, 0, size_t(file.gcount()));
    for (size_t at = window.find(invoker); at != std::string::npos; at = window.find(invoker, at + 1))
      found.push_back(windowAt + at);
    size_t keep = std::min(window.size(), invoker.size() - 1);
    windowAt += window.size() - keep;
    window.erase(0, window.size() - keep);
  }
  if (file.bad()) throw MakerError("cannot read " + stub);
  return LevelPatchAt(found, stub);
}

LevelPatch FindLevelToRaiseIn(const std::string &bytes, const std::string &stub) {
  std::vector<uint64_t> found;
  for (size_t at = bytes.find(InvokerLevel()); at != std::string::npos; at = bytes.find(InvokerLevel(), at + 1))
    found.push_back(at);
  return LevelPatchAt(found, stub);
}
