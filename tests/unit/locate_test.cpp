// Finding the archive in the module file: the end-record search, the prefix, and the lines and
// statuses of a run that cannot find an archive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "core/app_state.h"
#include "engine/locate.h"
#include "engine/run.h"
#include "support/front_double.h"
#include "support/scratch.h"
#include "support/zip_builder.h"

namespace {

// Every locate case extracts this same entry, so a successful run always prints the line
// "Extracting a.txt" and leaves an "a.txt" file holding "hello, archive".
ZipArchive OneEntry(const std::string &prefix = "", const std::string &comment = "") {
  ZipArchive archive;
  archive.prefix = prefix;
  archive.comment = comment;
  archive.entries.push_back({});
  archive.entries.back().name = "a.txt";
  archive.entries.back().data = "hello, archive";
  return archive;
}

// A module prefix that puts the end record's signature at the given file offset.
ZipArchive WithEndRecordAt(uint32_t offset, uint32_t commentLength) {
  // Built once without a prefix only to measure it. The end record is 22 bytes plus the comment
  // and closes the archive, so its signature sits at archiveLength - 22 - commentLength.
  ZipArchive archive = OneEntry("", std::string(commentLength, 'c'));
  const size_t archiveLength = BuildZip(archive).size();
  const size_t endInArchive = archiveLength - 22 - commentLength;
  // A prefix of offset - endInArchive bytes moves the signature to offset, so offset must be at
  // least endInArchive. For example, WithEndRecordAt(16384 - 22, 0) ends the file at exactly 16384
  // bytes, which is two whole 8192-byte blocks.
  archive.prefix = PatternBytes(offset - endInArchive, 7);
  return archive;
}

// One whole run: how the file is made, the status and front-end lines expected, and the archive
// prefix the run should settle on.
struct LocateCase {
  const char *name;
  std::function<std::string(const ScratchFolder &)> makePath;  // the archive path to run on
  RunOutcome status;
  std::vector<std::string> lines;  // "<path>" stands for the archive path
  int prefix;                      // -1: not looked at
};

// Each case has its own ScratchFolder, so the fixed name never collides between cases.
std::string WriteArchive(const ScratchFolder &scratch, const std::string &bytes) {
  std::string path = scratch.root + "/module.run";
  WriteBytes(path, bytes);
  return path;
}

// The wording is matched exactly against the front-end lines, so it must stay as the engine prints
// it.
const std::string kDamaged = "! The archive either in unknown format or damaged";
const std::vector<std::string> kOneEntryLines = {"Extracting a.txt"};

// Cases with prefix -1 leave g_run.archivePrefix unchecked.
const LocateCase kLocateCases[] = {
    {"plain zip", [](const ScratchFolder &s) { return WriteArchive(s, BuildZip(OneEntry())); }, RUN_DONE,
     kOneEntryLines, 0},
    {"module prefix, archive-relative offsets",
     [](const ScratchFolder &s) { return WriteArchive(s, BuildZip(OneEntry(PatternBytes(40000)))); }, RUN_DONE,
     kOneEntryLines, 40000},
    {"module prefix, file-relative offsets",
     [](const ScratchFolder &s) {
       // The offsets already count the 40000-byte prefix, so the run should find a prefix of 0
       // rather than 40000.
       ZipArchive archive = OneEntry(PatternBytes(40000));
       archive.offsetsFromFileStart = true;
       return WriteArchive(s, BuildZip(archive));
     },
     RUN_DONE, kOneEntryLines, 0},
    {"end record in the last 22 bytes of a file of two whole blocks",
     [](const ScratchFolder &s) { return WriteArchive(s, BuildZip(WithEndRecordAt(16384 - 22, 0))); }, RUN_DONE,
     kOneEntryLines, -1},
    {"end record straddling two blocks, short tail",
     [](const ScratchFolder &s) { return WriteArchive(s, BuildZip(WithEndRecordAt(16384 - 2, 100))); },
     RUN_DONE, kOneEntryLines, -1},
    {"end record straddling two whole blocks, tail too short to read",
     [](const ScratchFolder &s) {
       // The signature is at 16381, so it straddles bytes 16381–16384. The comment is 24576 + 10 -
       // 16381 - 22 = 8183 bytes, which ends the file at 24586: three whole blocks plus a 10-byte
       // tail, shorter than an end record.
       return WriteArchive(s, BuildZip(WithEndRecordAt(16384 - 3, 24576 + 10 - (16384 - 3) - 22)));
     },
     RUN_DONE, kOneEntryLines, -1},
    {"comment of 65535 bytes on a long module",
     [](const ScratchFolder &s) {
       // 65535 is the largest comment the 16-bit length field allows, placed behind a 200000-byte
       // prefix.
       return WriteArchive(s, BuildZip(OneEntry(PatternBytes(200000), std::string(65535, 'c'))));
     },
     RUN_DONE, kOneEntryLines, 200000},
    {"small file read in one piece",
     [](const ScratchFolder &s) { return WriteArchive(s, BuildZip(OneEntry(PatternBytes(5000)))); }, RUN_DONE,
     kOneEntryLines, 5000},
    // A signature appended to the program: the search starts where its certificate table does,
    // so a table of any size (and whatever it holds) leaves the archive reachable.
    {"signed program (PE32), certificate table of 100,000 bytes",
     [](const ScratchFolder &s) { return WriteArchive(s, Sign(BuildZip(OneEntry(PeHeader(false))), 100000, false)); },
     RUN_DONE, kOneEntryLines, int(kPeHeaderSize)},
    {"signed program (PE32+), certificate table of 100,000 bytes",
     [](const ScratchFolder &s) { return WriteArchive(s, Sign(BuildZip(OneEntry(PeHeader(true))), 100000, true)); },
     RUN_DONE, kOneEntryLines, int(kPeHeaderSize)},
    {"security directory that does not reach the end of the file is not believed",
     [](const ScratchFolder &s) {
       // The search then meets the end-record signatures the table holds.
       return WriteArchive(s, Sign(BuildZip(OneEntry(PeHeader(false))), 100000, false) + "x");
     },
     RUN_ERRORS, {"! Archive comment broken", kDamaged}, -1},
    {"no end record",
     [](const ScratchFolder &s) { return WriteArchive(s, PatternBytes(100000)); }, RUN_ERRORS,
     {kDamaged, "! Cannot open <path>"}, -1},
    {"file under 22 bytes", [](const ScratchFolder &s) { return WriteArchive(s, "PK\x05\x06 short"); },
     RUN_ERRORS, {kDamaged, "! Cannot open <path>"}, -1},
    {"empty file", [](const ScratchFolder &s) { return WriteArchive(s, ""); }, RUN_ERRORS,
     {kDamaged, "! Cannot open <path>"}, -1},
    {"a folder", [](const ScratchFolder &s) { return s.root; }, RUN_DONE, {}, -1},
    {"a missing file", [](const ScratchFolder &s) { return s.root + "/missing.run"; }, RUN_ERRORS,
     {"! Cannot open <path>"}, -1},
    {"empty archive (no central directory)",
     [](const ScratchFolder &s) { return WriteArchive(s, BuildZip(ZipArchive())); }, RUN_ERRORS, {kDamaged},
     -1},
    {"comment running past the end of the file",
     [](const ScratchFolder &s) {
       // A declared length of 20000 with no comment bytes written makes the comment run past the
       // end of the file. The expected lines show this is reported, yet the entry is still
       // extracted.
       ZipArchive archive = OneEntry();
       archive.commentLength = 20000;
       return WriteArchive(s, BuildZip(archive));
     },
     RUN_ERRORS, {"! Archive comment broken", "Extracting a.txt"}, 0},
};

TEST(Locate, FindsTheArchiveOrReportsWhyNot) {
  for (const LocateCase &c : kLocateCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const std::string path = c.makePath(scratch);
    const RunOutcome status = RunOnArchive(path);
    std::vector<std::string> expected;
    // Only the first "<path>" in a line is replaced, since the search runs once per line.
    for (std::string line : c.lines) {
      const size_t at = line.find("<path>");
      if (at != std::string::npos) line.replace(at, 6, path);
      expected.push_back(line);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(g_front.lines, expected);
    // Every line that ErrorLines returns must also have been counted in g_app.errorCount.
    EXPECT_EQ(g_app.errorCount, int(ErrorLines().size()));
    if (c.prefix >= 0) {
      EXPECT_EQ(g_run.archivePrefix, c.prefix);
    }
    // The folder case ends RUN_DONE with no lines and extracts nothing, so the file check is
    // skipped for it.
    if (c.status == RUN_DONE && !expected.empty()) {  // a run that went through, not a folder
      EXPECT_EQ(ReadBytes("a.txt"), "hello, archive");
    }
  }
}

TEST(Locate, FolderIsReportedAsFolderBeforeMapping) {
  ScratchFolder scratch;
  // g_run is shared by all tests, so it is reset before use. archivePath borrows scratch.root's
  // buffer, which stays valid until scratch is destroyed.
  ResetRun(&g_run, &g_runOptions);
  g_run.archivePath = scratch.root.c_str();
  EXPECT_EQ(OpenCentralDirectory(&g_run), ST_ISFOLDER);
  EXPECT_TRUE(g_front.lines.empty());
}

TEST(Locate, UnreadableFileIsReportedTwice) {
  ScratchFolder scratch;
  // The folder must be searchable for the unprivileged child to reach the file inside it. The
  // file's mode 0 then makes opening it fail with EACCES.
  chmod(scratch.root.c_str(), 0755);
  const std::string path = scratch.root + "/locked.run";
  WriteBytes(path, BuildZip(OneEntry()));
  chmod(path.c_str(), 0);
  // Root reads every file: the run is made by an unprivileged child, which reports by its exit.
  const pid_t child = fork();
  if (child == 0) {
    // The group is dropped before the user, because once the user is unprivileged the process can
    // no longer change its group. Exit 3 marks a failed drop.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const RunOutcome status = RunOnArchive(path);
    // The open that failed says why; the run's closing line repeats the name.
    const std::vector<std::string> expected = {"! Cannot open " + path + ": " + strerror(EACCES),
                                               "! Cannot open " + path};
    // _exit leaves the child without running destructors or flushing the stdio buffers it shares
    // with the parent after fork. Its result reaches the parent only through the exit code.
    _exit(status == RUN_ERRORS && g_front.lines == expected ? 0 : 1);
  }
  int childStatus = -1;
  // The parent takes the verdict from the child's exit code, as the message below spells out.
  waitpid(child, &childStatus, 0);
  ASSERT_TRUE(WIFEXITED(childStatus));
  EXPECT_EQ(WEXITSTATUS(childStatus), 0) << "1: other lines or status; 3: could not drop privileges";
}

}  // namespace
