// The check after writing: the project's own engine must find the archive and its script in
// the result where the maker wrote them, the script must do what it promises, and every
// expected entry must extract, to the bytes of its source where the maker zipped it. The
// engine reads the result as the stub's --check does: it decodes every entry and matches its
// CRC-32 and size in memory, and nothing is written.
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "core/app_state.h"
#include "engine/run.h"
#include "maker.h"
#include "maker_platform.h"
#include "platform/platform.h"
#include "ui/script.h"

namespace {

// The run the check makes, kept for the values it leaves (the end record it took): one per
// process, as the checks run one after another; static, as the program's own run record is.
ArchiveRun checkRun;

// The end record that the engine takes for the extraction and the script (it searches up to
// 22 + 65535 bytes back from the end and takes the signature nearest to it) must be the one
// written, else the stub extracts what another central directory, hidden in the archive's
// comment, lists, and runs that record's comment. The ZIP64
// end record and locator, where written, stand before it: through them the engine must reach
// the central directory written, not one that a locator's lookalike in the last entry's
// comment points to. The run leaves what it took in its record.
void CheckEngineRecordOffset(uint64_t fileSize, const std::string &script) {
  int64_t written = int64_t(fileSize) - int64_t(script.size()) - 22;
  if (checkRun.endRecordOffset != written || checkRun.commentLength != script.size())
    throw MakerError("check failed: the stub would take the end record at offset " +
                     std::to_string(checkRun.endRecordOffset) + ", not the one written at " +
                     std::to_string(written) + " (another one hides in the script after it)");
}

void CheckEngineEndRecord(uint64_t fileSize, const std::string &script, const CentralDirectory &central) {
  CheckEngineRecordOffset(fileSize, script);
  if (checkRun.archivePrefix + checkRun.centralOffset != int64_t(central.offset) ||
      checkRun.centralEnd - checkRun.centralOffset != int64_t(central.size))
    throw MakerError("check failed: the stub would take a central directory at offset " +
                     std::to_string(checkRun.archivePrefix + checkRun.centralOffset) +
                     ", not the one written at " + std::to_string(central.offset));
}

// The start of the stub: the comment of the end record the extraction takes, read from the
// tail, turned into script text as the stub turns it (UTF-8 after a byte-order mark, else OEM
// text), run as a script.
void CheckScript(const std::string &file, uint64_t fileSize, const std::string &script) {
  char *comment = nullptr;
  uint32_t length = 0;
  ReadArchiveComment(&checkRun, file.c_str(), &comment, &length);
  CheckEngineRecordOffset(fileSize, script);  // left in the run by the search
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
  ScriptTextFromComment(found.c_str(), &converted[0]);
  g_launch = LaunchState();
  // A TempMode line makes its folder in the temp folder: here one under a file, where no
  // folder can be made, so that the check writes nothing. What is checked below is only
  // what the script set.
  TempFolderSetting temp = BlockTempFolder(file);
  RunCommentScript(converted.c_str());
  RestoreTempFolder(temp);
  if (g_launch.tempMode && !g_launch.setupCommand[0])
    throw MakerError("the script has TempMode but no Setup command: the extracted files would "
                     "stay in the temp folder (give --setup CMD)");
}

// An archive INPUT may name a file on the path of another entry ("a" and "a/b"): an
// extraction could make only one of them, and reports the other.
void CheckFilesAndFoldersApart(const std::vector<CheckedEntry> &entries) {
  std::unordered_set<std::string> folders;
  for (const CheckedEntry &entry : entries)
    for (size_t slash = entry.name.find('/'); slash != std::string::npos; slash = entry.name.find('/', slash + 1))
      folders.insert(entry.name.substr(0, slash));
  for (const CheckedEntry &entry : entries)
    if (entry.name.back() != '/' && folders.count(entry.name))
      throw MakerError("check failed: " + entry.name + " is a file and also a folder on the path of "
                       "another entry; the stub can make only one of them");
}

// Every entry of a folder INPUT must extract under its name to its source's bytes. The engine has
// decoded each entry's data and matched its size and CRC-32 with those of its central header
// (an error line otherwise); the writer put there the size and CRC-32 of the very bytes it read
// from the source and compressed, and they are compared here entry by entry, in the order the
// engine took them, which is the order written. Reading every source again to compare it
// byte for byte would cost a second pass over the whole input and catch no further fault of
// the result: a CRC-32 matched over the decoded data already ties it to the bytes read. An
// AES entry (AE-2) has no CRC (0): the engine checks its authentication code, which ties the
// data to what the maker encrypted, and its size.
void CheckContent(const Archive &archive, const std::vector<CheckedEntry> &entries) {
  for (size_t i = 0; i < archive.entries.size(); i++) {
    const ExpectedEntry &expected = archive.entries[i];
    const CheckedEntry &found = entries[i];
    if (found.name != expected.name)
      throw MakerError("check failed: " + expected.name + " would extract as " + found.name);
    if (expected.isFolder) continue;
    if (expected.isLink && !(found.flags & EI_SYMLINK))
      throw MakerError("check failed: the link " + expected.name + " would not extract as a link");
    if (found.crc != expected.crc || found.size != expected.size)
      throw MakerError("check failed: " + expected.name + " does not extract byte for byte");
  }
}

}  // namespace

void VerifyResult(const std::string &file, const Archive &archive, const CentralDirectory &central,
                  const std::string &script, const MakerOptions &options) {
  std::error_code error;
  uint64_t fileSize = std::filesystem::file_size(PathOf(file), error);
  if (error) throw MakerError("cannot read " + file + " for the check: " + error.message());
  CheckScript(file, fileSize, script);

  CheckFront &front = g_checkFront;
  front = CheckFront();
  front.password = options.password;
  front.run = &checkRun;
  g_app = AppState();
  RunOptions checkOptions = {};
  checkOptions.checkOnly = 1;
  ExtractArchive(&checkRun, file.c_str(), &checkOptions);
  CheckEngineEndRecord(fileSize, script, central);

  for (const std::string &error : front.errors) {
    // An archive INPUT's encrypted entries are checked with --password only.
    bool wrongPassword = error.rfind("Wrong password", 0) == 0;
    if (!(wrongPassword && !options.hasPassword))
      throw MakerError("check failed: the stub reports \"" + error + "\"");
  }
  if (front.entries.size() != archive.entries.size())
    throw MakerError("check failed: the stub finds " + std::to_string(front.entries.size()) +
                     " entries, not " + std::to_string(archive.entries.size()));
  CheckFilesAndFoldersApart(front.entries);
  if (archive.zipped) CheckContent(archive, front.entries);
}
