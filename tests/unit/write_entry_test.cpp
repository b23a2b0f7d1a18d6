// Writing entries: the stored copy through the window, CRC checks, attributes and times, and
// every way a half-written file must disappear (CRC failure, stop, failed write, bad data).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>

#include "core/app_state.h"
#include "core/crc32.h"
#include "output/write_entry.h"
#include "support/front_double.h"
#include "support/scratch.h"
#include "support/zip_builder.h"

namespace {

using Files = std::map<std::string, std::string>;

// Sizes just below, at and just above 32768, plus an empty file and larger ones that span several
// such blocks, so every boundary case of the copy loop is hit.
const size_t kStoredSizes[] = {0, 1, 32767, 32768, 32769, 100000, 300000};

TEST(WriteEntry, StoredCopyIsByteExact) {
  for (size_t size : kStoredSizes) {
    for (bool descriptor : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (descriptor ? " bytes, data descriptor" : " bytes"));
      ScratchFolder scratch;
      // A second entry follows f.bin, so the test also checks that extraction goes on correctly
      // after the first entry's data, with or without a data descriptor.
      ZipArchive archive = Archive({Stored("f.bin", PatternBytes(size)), Stored("after.txt", "after")});
      archive.entries[0].dataDescriptor = descriptor;
      EXPECT_EQ(RunOnBytes(scratch, BuildZip(archive)), RUN_DONE);
      EXPECT_EQ(g_front.lines, (std::vector<std::string>{"Extracting f.bin", "Extracting after.txt"}));
      EXPECT_EQ(FilesIn("."), (Files{{"f.bin", Digest(PatternBytes(size))}, {"after.txt", "after"}}));
    }
  }
}

TEST(WriteEntry, Crc32MatchesTheStandard) {
  // 0x77073096 is entry 1 of the standard reflected CRC-32 table (polynomial 0xEDB88320), so any
  // other polynomial or bit order fails here.
  EXPECT_EQ(GetCrcTable()[1], 0x77073096u);
  // A null buffer must leave the starting value 0 as it is.
  EXPECT_EQ(Crc32Update(0, nullptr, 5), 0u);
  const std::string data = PatternBytes(100003);
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(data.data());
  EXPECT_EQ(Crc32Update(0, bytes, uint32_t(data.size())), Crc32Of(data));
  // Splitting the data at 12345 and carrying the first CRC into the second call must give the same
  // value as one pass over all 100003 bytes.
  const uint32_t first = Crc32Update(0, bytes, 12345);
  EXPECT_EQ(Crc32Update(first, bytes + 12345, uint32_t(data.size() - 12345)), Crc32Of(data));
}

// One way an entry can fail partway, and the messages that must be shown in that order.
struct LossCase {
  const char *name;
  std::function<ZipEntry()> entry;
  int stopAtPump;  // 0: no stop
  std::vector<std::string> lines;  // the lines that must appear, in this order (others may be between)
};

ZipEntry BadCrc(uint32_t attributes) {
  ZipEntry entry = Stored("f.bin", PatternBytes(50000));
  entry.crc = 0x12345678;
  entry.externalAttributes = attributes;
  return entry;
}

ZipEntry BadDeflate(uint32_t attributes) {
  ZipEntry entry = Stored("f.bin", std::string("\x07\x00\x00\x00", 4));  // block type 3
  // The method is deflate but the bytes are not valid deflate, and "plain" is what the entry
  // claims to hold, so decoding fails on the first block.
  entry.method = 8;
  entry.uncompressed = "plain";
  entry.externalAttributes = attributes;
  return entry;
}

ZipEntry Big(uint32_t attributes) {
  ZipEntry entry = Stored("f.bin", PatternBytes(100000));
  entry.externalAttributes = attributes;
  return entry;
}

const std::string kDamaged = "! The archive either in unknown format or damaged";

// Each failure is tried both with and without the read-only bit (and with hidden and system too),
// because a read-only partial file must still be deleted.
const LossCase kLossCases[] = {
    {"CRC mismatch", [] { return BadCrc(0); }, 0, {"Extracting f.bin", "! CRC failed in f.bin"}},
    {"CRC mismatch, read-only entry", [] { return BadCrc(0x01); }, 0,
     {"Extracting f.bin", "! CRC failed in f.bin"}},
    {"CRC mismatch, read-only hidden system entry", [] { return BadCrc(0x07); }, 0,
     {"Extracting f.bin", "! CRC failed in f.bin"}},
    {"undecodable deflated data", [] { return BadDeflate(0); }, 0, {"Extracting f.bin", "! f.bin", kDamaged}},
    {"undecodable deflated data, read-only entry", [] { return BadDeflate(0x01); }, 0,
     {"Extracting f.bin", "! f.bin", kDamaged}},
    {"stop after the first full window", [] { return Big(0); }, 2, {"Extracting f.bin"}},
    {"stop after the first full window, read-only entry", [] { return Big(0x01); }, 2, {"Extracting f.bin"}},
};

// Matches wanted as a subsequence, taking each line at its first chance. With lines {A,X,B},
// wanted {A,B} reaches next 2 and passes; wanted {B,A} stops at 1 and fails.
bool ContainsInOrder(const std::vector<std::string> &lines, const std::vector<std::string> &wanted) {
  size_t next = 0;
  for (const std::string &line : lines)
    if (next < wanted.size() && line == wanted[next]) ++next;
  return next == wanted.size();
}

TEST(WriteEntry, HalfWrittenFilesAreDeleted) {
  for (const LossCase &c : kLossCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    g_front.stopAtPump = c.stopAtPump;
    // The descriptor count must be the same after the run, so every failure path has to close the
    // file it opened.
    const int descriptors = OpenDescriptorCount();
    const RunOutcome status = RunOnBytes(scratch, BuildZip(Archive({c.entry(), Stored("after.txt", "after")})));
    EXPECT_TRUE(ContainsInOrder(g_front.lines, c.lines)) << ::testing::PrintToString(g_front.lines);
    if (c.stopAtPump) {
      // With stopAtPump 2 the 100000-byte file is stopped after its first window; the half-written
      // f.bin must be gone.
      EXPECT_EQ(FilesIn("."), Files{});  // the run ends: after.txt is not reached
    } else {
      EXPECT_EQ(status, RUN_ERRORS);
      EXPECT_EQ(FilesIn("."), (Files{{"after.txt", "after"}}));
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
  }
}

TEST(WriteEntry, StopWhileAnnouncingExtractsNothing) {
  ScratchFolder scratch;
  g_front.stopAtPump = 1;
  EXPECT_EQ(RunOnBytes(scratch, BuildZip(Archive({Stored("a.txt", "A"), Stored("b.txt", "B")}))), RUN_STOPPED);
  EXPECT_EQ(g_front.lines, (std::vector<std::string>{"Extracting a.txt"}));
  EXPECT_EQ(FilesIn("."), Files{});
}

// The central header's method is the entry's; a local header that names another one is broken.
TEST(WriteEntry, UnknownLocalMethodCreatesNoFile) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing file" : "no file");
    ScratchFolder scratch;
    if (existing) WriteBytes("f.bin", "old");
    // A 'Y' reply is ready in case the front asks to replace, but the broken header must be caught
    // before any file is opened, so an existing f.bin keeps "old".
    g_front.replaceReplies = {{'Y', ""}};
    ZipEntry entry = Stored("f.bin", "new data");
    entry.localMethod = 6;
    const int descriptors = OpenDescriptorCount();
    EXPECT_EQ(RunOnBytes(scratch, BuildZip(Archive({entry, Stored("after.txt", "after")}))), RUN_ERRORS);
    EXPECT_EQ(g_front.lines, (std::vector<std::string>{"! File \"f.bin\" header broken",
                                                       "Extracting after.txt"}));
    Files expected{{"after.txt", "after"}};
    if (existing) expected["f.bin"] = "old";
    EXPECT_EQ(FilesIn("."), expected);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
  }
}

TEST(WriteEntry, ReadOnlyExistingFileIsReplaced) {
  ScratchFolder scratch;
  WriteBytes("f.bin", "old");
  // Mode 0444 denies all writes, so replacing the file must get past its read-only state.
  chmod("f.bin", 0444);
  g_app.replaceWithoutPrompt = 1;
  EXPECT_EQ(RunOnBytes(scratch, BuildZip(Archive({Stored("f.bin", "new")}))), RUN_DONE);
  EXPECT_EQ(ReadBytes("f.bin"), "new");
}

// Decodes a DOS date and time as local time. For 2019-07-14 13:45:30 the date gives year 39+80,
// month 7-1, day 14, and the time gives hour 13, minute 45, seconds 15*2.
time_t LocalDosTime(uint16_t date, uint16_t time) {
  struct tm fields = {};
  fields.tm_year = (date >> 9) + 80;
  fields.tm_mon = ((date >> 5) & 15) - 1;
  fields.tm_mday = date & 31;
  fields.tm_hour = time >> 11;
  fields.tm_min = (time >> 5) & 63;
  fields.tm_sec = (time & 31) * 2;
  // -1 lets mktime decide whether daylight saving time applies on that date.
  fields.tm_isdst = -1;
  return mktime(&fields);
}

struct AttributeCase {
  const char *name;
  uint32_t externalAttributes;
  bool readOnly;
};

// Only bit 0x01 means read-only. The high 16 bits 0x81A4 are the Unix mode 0100644, which does not
// count as read-only here.
const AttributeCase kAttributeCases[] = {
    {"none", 0x00, false},
    {"archive only", 0x20, false},
    {"read-only", 0x01, true},
    {"read-only and archive", 0x21, true},
    {"hidden", 0x02, false},
    {"unix mode in the high bits", 0x81A40000u, false},
};

TEST(WriteEntry, AttributesAndTimesAreApplied) {
  for (const AttributeCase &c : kAttributeCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    ZipEntry entry = Stored("f.bin", "timed");
    entry.externalAttributes = c.externalAttributes;
    entry.dosDate = (2019 - 1980) << 9 | 7 << 5 | 14;  // 2019-07-14
    entry.dosTime = 13 << 11 | 45 << 5 | 30 / 2;         // 13:45:30
    EXPECT_EQ(RunOnBytes(scratch, BuildZip(Archive({entry}))), RUN_DONE);
    struct stat info;
    ASSERT_EQ(stat("f.bin", &info), 0);
    // Read-only means that nobody has write permission on the extracted file.
    EXPECT_EQ((info.st_mode & 0222) == 0, c.readOnly);
    EXPECT_EQ(info.st_mtime, LocalDosTime(entry.dosDate, entry.dosTime));
    // Both the access time and the modification time take the entry's time.
    EXPECT_EQ(info.st_atime, LocalDosTime(entry.dosDate, entry.dosTime));
  }
}

// Runs one extraction in a child whose files may not grow past limit bytes, as on a full disk.
// The child sends the status and the lines back through a pipe.
std::vector<std::string> RunWithFileSizeLimit(const std::string &path, rlim_t limit, int *status) {
  // The pipe carries the child's report, since the child's g_front and its files are lost once it
  // exits.
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    // When SIGXFSZ is ignored, a write past the limit fails with EFBIG instead of killing the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit bound = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &bound);
    std::string report = std::to_string(int(RunOnArchive(path))) + "\n";
    for (const std::string &line : g_front.lines) report += line + "\n";
    // Exit code 2 marks a report that could not be sent; the parent then sees no lines and a
    // status of -1.
    if (write(channel[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  // The parent closes its write end first, so that read returns 0 once the child has exited.
  close(channel[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
  close(channel[0]);
  int childStatus = 0;
  waitpid(child, &childStatus, 0);
  std::vector<std::string> lines;
  // Splits the report on '\n'; text after the last newline is dropped.
  for (size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(report.substr(start, end - start));
  *status = lines.empty() ? -1 : std::stoi(lines[0]);
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

TEST(WriteEntry, FullDiskDeletesThePartialFileAndEndsTheRun) {
  for (uint32_t attributes : {0x00u, 0x01u}) {
    SCOPED_TRACE(attributes ? "read-only entry" : "plain entry");
    ScratchFolder scratch;
    const std::string path = scratch.root + "/a.zip";
    ZipArchive archive = Archive(
        {Stored("a.txt", "small"), Stored("big.bin", PatternBytes(200000)), Stored("c.txt", "never")});
    archive.entries[1].externalAttributes = attributes;
    WriteBytes(path, BuildZip(archive));
    int status = 0;
    // 70000 bytes lets a.txt through, but the 200000-byte big.bin hits the limit partway, so c.txt
    // is never reached.
    const std::vector<std::string> lines = RunWithFileSizeLimit(path, 70000, &status);
    EXPECT_EQ(status, int(RUN_ERRORS));
    // The write error gives the system's EFBIG text, followed by the entry name and a plain repeat
    // of the message.
    EXPECT_EQ(lines, (std::vector<std::string>{"Extracting a.txt", "Extracting big.bin",
                                               "! Write error. Probably the disk is full: " +
                                                   std::string(strerror(EFBIG)),
                                               "! big.bin", "! Write error. Probably the disk is full"}));
    EXPECT_EQ(FilesIn("."), (Files{{"a.txt", "small"}}));
  }
}

}  // namespace
