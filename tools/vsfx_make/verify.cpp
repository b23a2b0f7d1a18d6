// The check after writing: the project's own engine must find the archive and its script in
// the result and extract every expected entry, byte for byte where the source is at hand.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "engine/session.h"
#include "maker.h"
#include "platform/platform.h"
#include "ui/app_state.h"
#include "ui/script.h"

namespace fs = std::filesystem;

extern std::vector<std::string> g_makerLines;
extern std::string g_makerPassword;

namespace {
struct ScratchFolder {
  std::string path;
  std::string previous;
  ScratchFolder() {
    const char *temp = getenv("TMPDIR");
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/vsfx-make-check-XXXXXX";
    if (!mkdtemp(&pattern[0])) throw MakerError("cannot make a folder for the check in " + pattern);
    path = pattern;
    previous = fs::current_path().string();
    fs::current_path(path);
  }
  ~ScratchFolder() {
    std::error_code error;
    fs::current_path(previous, error);
    for (auto it = fs::recursive_directory_iterator(path, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path, error);
  }
};
}  // namespace

void VerifyResult(const std::string &file, const Archive &archive, const std::string &script,
                  const MakerOptions &options) {
  char *comment = nullptr;
  uint32_t length = 0;
  ReadArchiveComment(file.c_str(), &comment, &length);
  std::string found = comment ? std::string(comment, length) : std::string();
  MemFree(comment);
  if (found != script) throw MakerError("check failed: the stub would not read the script back");

  std::string absolute = fs::absolute(file).string();
  // Sources by absolute path and by the name they extract to, before the check changes folder.
  std::vector<std::pair<std::string, std::string>> sources;
  for (const ExpectedEntry &entry : archive.entries)
    if (!entry.source.empty())
      sources.push_back({fs::absolute(entry.source).string(),
                         fs::path(entry.source).lexically_relative(options.input).string()});
  ScratchFolder scratch;
  g_makerLines.clear();
  g_makerPassword = options.password;
  g_app = AppState();
  ExtractArchive(absolute.c_str());

  size_t announced = 0;
  for (const std::string &line : g_makerLines) {
    if (line.rfind("Extracting ", 0) == 0) announced++;
    bool wrongPassword = line.rfind("! Wrong password", 0) == 0;
    if (line.rfind("! ", 0) == 0 && !(wrongPassword && !options.hasPassword))
      throw MakerError("check failed: the stub reports \"" + line.substr(2) + "\"");
  }
  if (announced != archive.entries.size())
    throw MakerError("check failed: the stub finds " + std::to_string(announced) + " entries, not " +
                     std::to_string(archive.entries.size()));
  for (const auto &[source, name] : sources) {
    if (ReadFileBytes(scratch.path + "/" + name) != ReadFileBytes(source))
      throw MakerError("check failed: " + name + " does not extract byte for byte");
  }
}
