// vsfx-make's own calls on the operating system: maker_posix.cpp on Linux, maker_win32.cpp on
// Windows; everything else in the maker is the same on both. Paths and texts are UTF-8 on
// both sides of this seam (Windows names cross it as UTF-16 through the wide API). The check
// of the result runs the engine, which reaches the system through platform/platform.h instead.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The system's text for the error of the last call that failed, read right after it.
std::string LastErrorText();

// A UTF-8 path for the standard library's files (std::ifstream, std::filesystem): on Windows
// a narrow path would go through the ANSI code page instead.
inline std::filesystem::path PathOf(const std::string &utf8) { return std::filesystem::u8path(utf8); }
// Joins a folder and a name with the system's separator.
std::string JoinPath(const std::string &folder, const std::string &name);

// ---- The program

// The program's arguments in UTF-8, argument 0 left out; the process made ready first (a
// console that takes UTF-8, no signal for a file grown past its limit). main and wmain call
// MakerMain with them.
int MakerMain(const std::vector<std::string> &arguments);
// The folder that holds the maker's own program file; empty when the system does not say.
std::string ProgramFolder();
// Whether stderr is a terminal that takes "\r" and "\033[K" (the progress line).
bool ErrorsGoToTerminal();
// Seconds from some fixed start, never going back.
double MonotonicSeconds();
// Fills bytes with random bytes from the system; false (LastErrorText says why) on failure.
bool DrawRandomBytes(void *bytes, size_t count);
// Calendar fields of a time (seconds since 1970) in the local time zone.
struct LocalTime {
  int year, month, day;  // year in full, month 1 to 12
  int hour, minute, second;
};
LocalTime LocalTimeOf(int64_t seconds);

// ---- What is at a path

enum class PathKind { kAbsent, kFile, kFolder, kLink, kOther };
// A file's place on its volume, the same for each of its names: device and inode on Linux,
// volume serial number and file index on Windows.
struct FileIdentity {
  uint64_t volume = 0, index = 0;
  bool operator==(const FileIdentity &other) const { return volume == other.volume && index == other.index; }
};
struct PathInfo {
  PathKind kind = PathKind::kAbsent;
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970
  // What a Unix archiver stores of it: the permission bits (on Windows 0644, or 0444 when
  // read-only, and 0755 for a folder, as a Linux tree of default permissions) and whether
  // the owner may not write it.
  uint32_t permissions = 0;
  bool readOnly = false;
  FileIdentity identity;
};
// Looks at path, following a last link when follow is set. Returns true with info filled (a
// path that is not there is kind kAbsent); false when the system would not say, LastErrorText
// then saying why. When a followed link leads to nothing, loop is set to whether it went round
// in a loop of links.
bool LookAtPath(const std::string &path, bool follow, PathInfo &info, bool &loop);
// Whether links are kept as links where the maker zips a folder: on Linux symbolic links
// are; on Windows every link and junction is followed, as --dereference follows them on Linux
// (a link is no file a Windows user means to ship, and the Windows program writes none).
extern const bool kLinksKept;
// A symbolic link's target as stored; false with an error text when it cannot be read.
bool ReadLinkTarget(const std::string &path, std::string &target, std::string &error);
// The names in a folder, "." and ".." left out, in no particular order; false when the folder
// cannot be read (LastErrorText says why).
bool FolderNames(const std::string &folder, std::vector<std::string> &names);

// ---- Files read

// A file opened for reading, closed however the reading ends.
struct SourceFile {
  intptr_t handle = -1;  // -1: it did not open (LastErrorText, read at once, says why)
  explicit SourceFile(const std::string &path);
  ~SourceFile();
  SourceFile(const SourceFile &) = delete;
  SourceFile &operator=(const SourceFile &) = delete;
};
// Reads size bytes at at; an error text naming path, empty when all were read.
std::string ReadFileAt(const SourceFile &file, const std::string &path, uint64_t at, char *bytes, size_t size);
// The file's size; false when the system would not say.
bool SourceFileSize(const SourceFile &file, uint64_t &size);

// ---- The result, written to a temporary file beside OUT

// Creates the temporary file: pattern ends in XXXXXX, which becomes a name of no file there,
// and is made absolute. The handle, or -1 (LastErrorText says why).
intptr_t CreateTemporaryFile(std::string &pattern);
// Writes all size bytes at at; false on failure.
bool WriteFileAt(intptr_t handle, const char *data, size_t size, uint64_t at);
bool TruncateFile(intptr_t handle, uint64_t size);
// Makes the written file a program anybody may run (on Linux), on the disk, and closes it;
// false on failure (closed all the same).
bool FinishTemporaryFile(intptr_t handle);
// Closes the file as it is, on a failure.
void CloseFile(intptr_t handle);
// Removes the temporary file made by CreateTemporaryFile, if it is still there.
void RemoveTemporary(const std::string &path);
// Puts the temporary file in the place of target (replacing a file there) in one step; false
// on failure, the file then still temporary.
bool MoveTemporary(const std::string &path, const std::string &target);
// Until the maker ends, an interruption (Ctrl-C, SIGINT, SIGTERM, SIGHUP, a closed console)
// removes the temporary file first, then ends the maker as the interruption would.
void RemoveTemporariesOnInterrupt();
// Called by each compressing thread at its start: interruptions go to the thread that keeps
// the temporaries' names.
void LeaveInterruptsToMainThread();

// ---- The check of the result

// Points the temp folder that the engine asks the system for at a place under file, where no
// folder can be made, so that the check of a TempMode script writes nothing; Restore puts
// the setting back.
struct TempFolderSetting {
  std::string variable;
  bool had = false;
  std::string old;
};
TempFolderSetting BlockTempFolder(const std::string &file);
void RestoreTempFolder(const TempFolderSetting &setting);
