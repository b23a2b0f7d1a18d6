// The check after writing: the project's own engine must find the archive and its script in
// the result where the maker wrote them, the script must do what it promises, and every
// expected entry must extract, byte for byte where the source is at hand.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/app_state.h"
#include "core/session.h"
#include "engine/run.h"
#include "maker.h"
#include "platform/platform.h"
#include "ui/script.h"

namespace fs = std::filesystem;

extern std::vector<std::string> g_makerLines;
extern std::string g_makerPassword;

namespace {

// The check's own folder: the entries extract into its "extract" folder, a TempMode line of
// the script makes its folder in "temp", so that neither meets the other's names.
struct ScratchFolder {
  std::string path, extract;
  std::string previous;
  ScratchFolder() {
    previous = fs::current_path().string();
    const char *temp = getenv("TMPDIR");
    path = std::string(temp && *temp ? temp : "/tmp") + "/vsfx-make-check-XXXXXX";
    if (!CreateTemporaryFolder(path)) throw MakerError("cannot make a folder for the check in " + path);
    extract = path + "/extract";
    std::error_code error;
    fs::create_directory(extract, error);
    if (!error) fs::create_directory(path + "/temp", error);
    if (!error) fs::current_path(extract, error);
    if (error) {
      RemoveTemporary(path);
      throw MakerError("cannot prepare the folder for the check in " + path + ": " + error.message());
    }
  }
  ~ScratchFolder() {
    std::error_code error;
    fs::current_path(previous, error);
    RemoveTemporary(path);
  }
};

// Sets an environment variable for the life of the record, then puts the old value back.
struct EnvironmentSetting {
  std::string name;
  bool had;
  std::string old;
  EnvironmentSetting(const char *variable, const char *value) : name(variable) {
    const char *current = getenv(variable);
    had = current != nullptr;
    if (had) old = current;
    setenv(variable, value, 1);
  }
  ~EnvironmentSetting() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// The end record that the engine takes for the extraction and the script (it searches up to
// 22 + 65535 bytes back from the end and takes the signature nearest to it) must be the one
// written, else the stub extracts what another central directory, hidden in the archive's
// comment, lists, and runs that record's comment. The ZIP64
// end record and locator, where written, stand before it: through them the engine must reach
// the central directory written, not one that a locator's lookalike in the last entry's
// comment points to. The run leaves what it took in g_session (the count it uses up; the
// entries it announces are counted below).
void CheckEngineRecordOffset(const std::string &file, const std::string &script) {
  int64_t written = int64_t(fs::file_size(file)) - int64_t(script.size()) - 22;
  if (g_session.endRecordOffset != written || g_session.commentLength != script.size())
    throw MakerError("check failed: the stub would take the end record at offset " +
                     std::to_string(g_session.endRecordOffset) + ", not the one written at " +
                     std::to_string(written) + " (another one hides in the script after it)");
}

void CheckEngineEndRecord(const std::string &file, const std::string &script, const CentralDirectory &central) {
  CheckEngineRecordOffset(file, script);
  if (g_session.archivePrefix + g_session.centralOffset != int64_t(central.offset) ||
      g_session.centralEnd - g_session.centralOffset != int64_t(central.size))
    throw MakerError("check failed: the stub would take a central directory at offset " +
                     std::to_string(g_session.archivePrefix + g_session.centralOffset) +
                     ", not the one written at " + std::to_string(central.offset));
}

// The start of the stub: the comment of the end record the extraction takes, read from the
// tail, in the ANSI code page, run as a script.
void CheckScript(const std::string &file, const std::string &script) {
  char *comment = nullptr;
  uint32_t length = 0;
  ReadArchiveComment(file.c_str(), &comment, &length);
  CheckEngineRecordOffset(file, script);  // left in g_session by the search
  std::string found = comment ? std::string(comment, length) : std::string();
  MemFree(comment);
  if (found != script) {
    if (script.empty())
      throw MakerError("check failed: the stub would run a script from an end record hidden in "
                       "the archive (in an entry's data or comment); a script option such as "
                       "--title puts one where the stub looks first");
    throw MakerError("check failed: the stub would not read the script back");
  }
  if (found.empty()) return;

  std::string converted(3 * found.size() + 1, '\0');
  ConvertOemToAnsi(found.c_str(), &converted[0]);
  g_launch = LaunchState();
  {
    // A TempMode line makes its folder in the temp folder: here, the check's own, named
    // relative to the extraction folder so that its length never matters.
    EnvironmentSetting temp("TMPDIR", "../temp");
    RunCommentScript(converted.c_str());
  }
  if (g_launch.tempMode && !g_launch.setupCommand[0])
    throw MakerError("the script has TempMode but no Setup command: the extracted files would "
                     "stay in the temp folder (give --setup CMD)");
}

}  // namespace

void VerifyResult(const std::string &file, const Archive &archive, const CentralDirectory &central,
                  const std::string &script, const MakerOptions &options) {
  std::string absolute = fs::absolute(file).string();
  // Sources by absolute path and by the name they extract to, before the check changes folder.
  std::vector<std::pair<std::string, std::string>> sources;
  for (const ExpectedEntry &entry : archive.entries)
    if (!entry.source.empty())
      sources.push_back({fs::absolute(entry.source).string(),
                         fs::path(entry.source).lexically_relative(options.input).string()});
  ScratchFolder scratch;
  CheckScript(absolute, script);

  g_makerLines.clear();
  g_makerPassword = options.password;
  g_app = AppState();
  ExtractArchive(absolute.c_str());
  CheckEngineEndRecord(absolute, script, central);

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
    if (!SameContent(scratch.extract + "/" + name, source))
      throw MakerError("check failed: " + name + " does not extract byte for byte");
  }
  // The check's front makes no links: a link entry extracts as a file holding its target.
  for (const ExpectedEntry &entry : archive.entries) {
    if (!entry.isLink) continue;
    std::ifstream file(scratch.extract + "/" + entry.name, std::ios::binary);
    std::string target((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file || target != entry.linkTarget)
      throw MakerError("check failed: the link " + entry.name + " does not extract its target");
  }
}

bool SameContent(const std::string &a, const std::string &b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  if (!first || !second) return false;
  std::string x(1 << 20, '\0'), y(1 << 20, '\0');
  for (;;) {
    first.read(&x[0], std::streamsize(x.size()));
    second.read(&y[0], std::streamsize(y.size()));
    std::streamsize n = first.gcount();
    if (n != second.gcount() || std::memcmp(x.data(), y.data(), size_t(n)) != 0) return false;
    if (n == 0) return true;
  }
}
