// vsfx-make: builds a self-extracting file from a stub, a ZIP archive (or a folder it zips)
// and the comment script given by options.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Little-endian fields appended to a record being built.
inline void Put16(std::string &b, uint32_t v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}
inline void Put32(std::string &b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void Put64(std::string &b, uint64_t v) {
  Put32(b, uint32_t(v & 0xFFFFFFFF));
  Put32(b, uint32_t(v >> 32));
}

// Every refusal is one of these, with a message that names what was refused.
struct MakerError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A request the chosen stub cannot serve at all (exit status 2, as for a wrong command line).
struct MakerUsageError : MakerError {
  using MakerError::MakerError;
};

// --version KEY=VALUE: a text of the Windows stub's version resource.
struct VersionSetting {
  std::string key, value;
};

// How the files of a folder INPUT are compressed (--method).
enum class Method { kStore, kDeflate, kLzma };
// How they are encrypted with --password (--encryption): AES-256 (WinZip AE-2), or the
// traditional ZIP cipher for readers without AES.
enum class Cipher { kAes, kZipCrypto };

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
  Method method = Method::kDeflate;
  Cipher cipher = Cipher::kAes;
  unsigned threads = 0;  // 0: one per core
  bool dereference = false;  // a link in the folder INPUT stores what it points to
  bool admin = false;        // the Windows stub's manifest asks for elevation
  std::string icon;          // an .ico whose images replace the Windows stub's icon
  std::vector<VersionSetting> versions;  // in the order given; a later one of a key wins
  bool quiet = false;        // no progress line, no result line; errors and warnings still shown
  std::string input;
};

// One entry as the stub will show it, for the check after writing.
struct ExpectedEntry {
  std::string name;      // as stored
  bool isFolder = false;
  bool isLink = false;   // a symbolic link: its data is the target
  // Zipped here (a folder INPUT): the size and CRC-32 of the bytes read from the source file
  // (or of a link's target), which its data must extract to; the CRC as the central header
  // has it (0 for AES, AE-2).
  uint32_t crc = 0;
  uint64_t size = 0;
};

// What the result holds after the stub: written by the maker, read back by the check.
struct Archive {
  std::string comment;     // the comment the input archive had
  std::vector<ExpectedEntry> entries;
  bool zipped = false;     // zipped here from a folder: every name and content is known
};

// output_file.cpp: the temporary result, written through a buffer as it is made, so that memory stays small
// whatever the input. Every failure is a MakerError naming the file.
struct OutputFile {
  intptr_t handle = -1;
  std::string name;        // the temporary file
  std::string buffer;
  uint64_t flushed = 0;    // bytes already in the file
};
void OutputWrite(OutputFile &out, const void *data, size_t size);
inline void OutputWrite(OutputFile &out, const std::string &bytes) {
  OutputWrite(out, bytes.data(), bytes.size());
}
uint64_t OutputPosition(const OutputFile &out);
// Rewrites bytes already written (a local header once its entry's sizes are known).
void OutputPatch(OutputFile &out, uint64_t at, const std::string &bytes);
// Drops everything from at on (an entry written again, stored).
void OutputTruncate(OutputFile &out, uint64_t at);
void OutputFlush(OutputFile &out);

// The end record's fields, written by main with the script as its comment. The offset counts
// from the start of the file, as for every entry's local header.
struct CentralDirectory {
  uint64_t offset = 0, size = 0;
  uint64_t count = 0;
};

// script_text.cpp: the script, in the code page the stub reads it in.
std::string Utf8ToCp437(const std::string &text, const std::string &what);
std::string BuildScript(const MakerOptions &options, const std::string &existingComment);
// setup_check.cpp: refuses an unquoted Setup command whose first word is not the program the
// author named (a path with a space), naming the quoted form.
void CheckSetupProgram(const std::string &setup, const std::vector<std::string> &entryNames);

// zip64_records.cpp: ZIP64 only where a value does not fit its classic field, which then holds
// the marker (all bits set).
const uint64_t kUnset32 = 0xFFFFFFFF, kUnset16 = 0xFFFF;
const uint32_t kZip64FieldId = 0x0001;
// The values of a central header that overflow, in the format's order; empty when none does.
std::string Zip64CentralField(uint64_t size, uint64_t compressed, uint64_t localOffset);
// A local header's field holds both sizes whenever it is there.
std::string Zip64LocalField(uint64_t size, uint64_t compressed);
bool NeedsZip64End(const CentralDirectory &central);
// The ZIP64 end record and its locator where needed, then the end record with the comment.
std::string EndRecords(const CentralDirectory &central, const std::string &comment);

// zip_reader.cpp: an existing archive, its entries kept as they are. Reading it looks at its
// end record and central directory only, and refuses what the stub could not extract.
struct ZipInput {
  std::string path;
  uint64_t start = 0;       // where its first entry begins in the file
  uint64_t centralOffset = 0, centralSize = 0;  // counted from start
  std::string central;      // the central directory's bytes
  Archive archive;
};
ZipInput ReadZipInput(const std::string &path, const MakerOptions &options);
// Copies its entries and central directory into out (offsets counted from the file's start,
// as other ZIP tools expect of a self-extractor; the stub reads both forms).
CentralDirectory CopyZipInput(const ZipInput &input, OutputFile &out);

// folder_walk.cpp, link_policy.cpp, zip_writer.cpp: a folder listed and zipped (deflated,
// stored where that is smaller) by all cores.
struct FolderItem {
  std::string path;
  std::string name;        // as stored
  bool utf8 = false;       // the name is UTF-8 (general-purpose bit 11)
  bool isFolder = false;
  bool isLink = false;     // a symbolic link kept as one: its target is the entry's data
  std::string linkTarget;
  uint64_t size = 0;       // a link's: its target's length
  int64_t modified = 0;    // seconds since 1970
  uint32_t mode = 0;       // file type and permission bits, as Unix archivers store them
  bool readOnly = false;
};
// Links are kept as links, or with dereference followed (a dangling link or a loop refused).
std::vector<FolderItem> ListFolder(const std::string &folder, bool dereference);
// Refuses a link the Linux stub would not make, or warns that the Windows one writes links as
// small files holding their targets.
void CheckLinksForStub(const std::vector<FolderItem> &items, bool windowsStub);
CentralDirectory ZipFolder(const std::vector<FolderItem> &items, const MakerOptions &options,
                           OutputFile &out, Archive &archive);

// source_date.cpp: SOURCE_DATE_EPOCH, when set, is the latest time stored for a folder INPUT's
// entries (a later one becomes it); a value that is no decimal count of seconds is a
// MakerUsageError. An archive INPUT's entries keep the times they have.
struct LatestTime {
  bool set = false;
  int64_t seconds = 0;  // since 1970
};
LatestTime LatestTimeFromEnvironment();
void ClampTimes(std::vector<FolderItem> &items, const LatestTime &latest);

// progress.cpp: a line on a terminal (stderr), updated in place; nothing otherwise (nor when quiet).
void ProgressStart(uint64_t files, uint64_t bytes, bool quiet);
void ProgressAdvance(uint64_t files, uint64_t bytes);
// The check after writing takes a while on a large input: the line says so meanwhile.
void ProgressChecking();
// Clears the line.
void ProgressEnd();

// stubs.cpp: the stub's file, refused unless it is a program (ELF or PE).
std::string FindStub(const std::string &choice, const std::string &output);
enum class StubKind { kElf, kPe };
StubKind CheckStubFile(const std::string &stub);
// Where the manifest's execution level can be raised in place, and the bytes that raise it:
// refused unless the stub holds the padded asInvoker level exactly once.
struct LevelPatch {
  uint64_t offset = 0;
  std::string bytes;
};
LevelPatch FindLevelToRaise(const std::string &stub);
// The same in a stub already in memory (one the maker branded).
LevelPatch FindLevelToRaiseIn(const std::string &bytes, const std::string &stub);

// brand_stub.cpp: the Windows stub with the icon and version texts of the options, its
// resources rewritten (the manifest, texts and dialogs kept byte for byte, the manifest's level
// raised for --admin); refused, before anything is written, unless the icon file and every
// setting are sound.
std::string BrandedStub(const std::string &stub, const MakerOptions &options);

// verify.cpp: runs the project's own engine on the result.
void VerifyResult(const std::string &file, const Archive &archive, const CentralDirectory &central,
                  const std::string &script, const MakerOptions &options);

// maker_front.cpp: the front the check runs the engine with, and what it leaves for the check.
// One per process, as the engine calls its front without a context.
struct CheckedEntry {
  std::string name;       // as the engine settles it for the output path
  uint32_t crc = 0;       // from the central header, which the decoded data must match
  uint64_t size = 0;
  uint8_t flags = 0;      // EI_... as the engine read them
};
struct ArchiveRun;  // engine/archive_run.h

struct CheckFront {
  ArchiveRun *run = nullptr;          // the run being checked (verify.cpp keeps it)
  std::string password;               // answers every password prompt
  std::vector<std::string> errors;    // the "! " lines
  std::vector<CheckedEntry> entries;  // every entry announced, in order
  bool announcing = false;            // the next line is an entry's announcement
};
extern CheckFront g_checkFront;

// shown_names.cpp: what the maker prints about names.
// The text with every byte a terminal would act on (controls, DEL, C1 controls) and every
// character that changes how a line reads or is not seen (format characters) written as \xNN.
std::string ShownText(const std::string &text);
// One warning line on stderr per name (as stored, '/' or '\' between its components) that
// Windows cannot hold and the Windows program will refuse.
void WarnOfWindowsNames(const std::vector<std::string> &names);
