// vsfx-make: builds a self-extracting file from a stub, a ZIP archive (or a folder it zips)
// and the comment script given by options.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Every refusal is one of these, with a message that names what was refused.
struct MakerError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct MakerOptions {
  std::string output;
  std::string stub;  // "win32", "linux", a file, or empty: chosen by the output's name
  std::string title;
  std::vector<std::string> texts;
  std::string path;
  bool hasPath = false;
  bool silent = false;
  bool overwrite = false;
  std::string setup;
  bool tempMode = false;
  std::string password;
  bool hasPassword = false;
  std::string input;
};

// One entry as the stub will show it, for the check after writing.
struct ExpectedEntry {
  std::string name;      // as stored (code page 437 for host 0)
  std::string source;    // the file it came from (folder input), empty otherwise
  bool isFolder = false;
};

struct Archive {
  std::string bytes;       // the archive without its end record's comment
  std::string comment;     // the comment the archive had
  std::vector<ExpectedEntry> entries;
};

// script_text.cpp
std::string Utf8ToCp437(const std::string &text, const std::string &what);
std::string BuildScript(const MakerOptions &options, const std::string &existingComment);

// zip_reader.cpp: an existing archive, its entries kept as they are.
Archive ReadZipArchive(const std::string &path);
// zip_writer.cpp: a folder zipped (deflated with zlib, stored where that is smaller).
Archive ZipFolder(const std::string &folder, const MakerOptions &options);
// The archive as it follows a stub of prefix bytes: offsets counted from the file's start,
// and the end record's comment appended.
std::string WithComment(const Archive &archive, const std::string &comment, uint32_t prefix);

// stubs.cpp
std::string FindStub(const std::string &choice, const std::string &output, const char *argv0);

// verify.cpp: runs the project's own engine on the result.
void VerifyResult(const std::string &file, const Archive &archive, const std::string &script,
                  const MakerOptions &options);

std::string ReadFileBytes(const std::string &path);

// temporaries.cpp: the maker's temporary file and folder, named with an absolute path and
// removed when SIGINT, SIGTERM or SIGHUP ends the maker before they are moved or removed.
void RemoveTemporariesOnInterrupt();
// mkstemp / mkdtemp on the pattern (which ends in XXXXXX and is made absolute): a descriptor
// or -1, true or false, with errno.
int CreateTemporaryFile(std::string &pattern);
bool CreateTemporaryFolder(std::string &pattern);
// Removes the file or the whole folder.
void RemoveTemporary(const std::string &path);
// Renames the file into place: 0, or -1 with errno (it is then still temporary).
int MoveTemporary(const std::string &path, const std::string &target);
