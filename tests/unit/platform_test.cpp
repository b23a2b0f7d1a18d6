// The primitives under the engine: bytes and texts, bounded formatting, files, code pages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "core/app_state.h"
#include "core/front.h"
#include "platform/platform.h"
#include "support/front_double.h"
#include "support/scratch.h"

namespace {

// The buffer has 8 spare bytes filled with '#'; FormatText gets size, so byte size + 1 must stay
// '#'.
std::string Format(uint32_t size, const char *format, ...) {
  std::string buffer(size + 8, '#');
  va_list arguments;
  va_start(arguments, format);
  const int length = FormatText(&buffer[0], size, format, arguments);
  va_end(arguments);
  EXPECT_EQ(buffer[size + 1], '#');  // nothing written past size
  // c_str stops at the terminator FormatText wrote.
  const std::string text = buffer.c_str();
  // The result counts the text actually stored, not what the whole output would need: with size 8
  // and "0123456789" it returns 7.
  EXPECT_EQ(length, int(text.size()));
  return text;
}

// Size 8 keeps 7 characters, size 1 keeps only the terminator, and size 6 cuts the number inside
// its digits ("ab123"), so a number is not kept or dropped whole.
TEST(Platform, FormatTextIsBounded) {
  EXPECT_EQ(Format(64, "Extracting %s", "a.txt"), "Extracting a.txt");
  EXPECT_EQ(Format(64, "%d|%d|%u|%x", -42, 0, 4000000000u, 0xBEEFu), "-42|0|4000000000|beef");
  EXPECT_EQ(Format(64, "100%% %s", ""), "100% ");
  EXPECT_EQ(Format(8, "%s", "0123456789"), "0123456");
  EXPECT_EQ(Format(1, "%s", "abc"), "");
  EXPECT_EQ(Format(6, "ab%dcd", 123456), "ab123");
}

// The 1023-character cut applies to the whole line, so the "! " prefix of an error line counts
// toward it.
TEST(Platform, LinesAreCutAt1023Characters) {
  ResetFrontAndApp();
  const std::string name(3000, 'n');
  LogLine("Extracting %s", name.c_str());
  LogError("%s", name.c_str());
  ASSERT_EQ(g_front.lines.size(), 2u);
  EXPECT_EQ(g_front.lines[0], ("Extracting " + name).substr(0, 1023));
  EXPECT_EQ(g_front.lines[1], ("! " + name).substr(0, 1023));
  // Only LogError raises errorCount; LogLine leaves it alone.
  EXPECT_EQ(g_app.errorCount, 1);
}

TEST(Platform, TextPrimitives) {
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  // With a NUL inside the count the copy stops there: the result points two bytes on and the third
  // byte is left as it was, not padded.
  EXPECT_EQ(TextCopyBounded(buffer, "a\0bc", 3), buffer + 2);
  EXPECT_EQ(buffer[2], 'x');
  // Without a NUL inside the count exactly count bytes are copied and no terminator is added, so
  // buffer[3] keeps its 'x'.
  EXPECT_EQ(TextCopyBounded(buffer, "abcdef", 3), buffer + 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(buffer[3], 'x');

  // TextCopy returns the end of the copied text, while TextAppend returns the start of the
  // destination.
  EXPECT_EQ(TextCopy(buffer, "abc"), buffer + 3);
  EXPECT_EQ(TextAppend(buffer, "de"), buffer);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(TextLength(buffer), 5u);
  EXPECT_EQ(TextLength(""), 0u);

  // A lower byte in the first argument gives -1.
  EXPECT_EQ(CompareTextBounded("PK\x05\x06", "PK\x05\x07", 4), -1);
  // The comparison stops at a NUL, so bytes after it are not compared and two records differing
  // only there come out equal.
  EXPECT_EQ(CompareTextBounded("PK\0\x06", "PK\0\x07", 4), 0);
  EXPECT_EQ(CompareTextBounded("PK\x01\x02", "PK\x01\x02", 4), 0);

  // MemFill and MemCopy return the destination; MemCopy copies exactly its count, leaving the
  // fourth 'q' in place.
  EXPECT_EQ(MemFill(buffer, 'q', 4), buffer);
  EXPECT_EQ(std::string(buffer, 4), "qqqq");
  EXPECT_EQ(MemCopy(buffer, "wxyz", 3), buffer);
  EXPECT_EQ(std::string(buffer, 4), "wxyq");
  // MemFree must accept a null pointer.
  MemFree(nullptr);
}

TEST(Platform, FileModesAndShortReads) {
  ScratchFolder scratch;
  // A failed open returns 0, which is why the handles below are checked against 0.
  EXPECT_EQ(FileOpen("missing.bin", "r"), 0u);

  FileValue out = FileOpen("f.bin", "wb");
  ASSERT_NE(out, 0u);
  const std::string data(100, 'd');
  EXPECT_EQ(FileWrite(data.data(), 1, 100, out), 100u);
  char buffer[8192];
  // A handle opened for writing reads nothing.
  EXPECT_EQ(FileRead(buffer, 1, 10, out), 0u);  // written, not readable
  EXPECT_EQ(FileClose(out), 0);

  FileValue in = FileOpen("f.bin", "r");
  ASSERT_NE(in, 0u);
  EXPECT_EQ(FileRead(buffer, 1, 8192, in), 100u);
  EXPECT_EQ(FileRead(buffer, 1, 8192, in), 0u);
  // Seeks return 0 on success; after seeking to the end, FileTell gives the file size of 100.
  EXPECT_EQ(FileSeek(in, 0, SEEK_FROM_END), 0);
  EXPECT_EQ(FileTell(in), 100);
  EXPECT_EQ(FileSeek(in, 40, SEEK_FROM_BEGIN), 0);
  // Reading from offset 40 returns the remaining 60 of the 100 bytes.
  EXPECT_EQ(FileRead(buffer, 1, 8192, in), 60u);
  FileClose(in);

  out = FileOpen("f.bin", "wb");  // truncates
  FileClose(out);
  EXPECT_EQ(ReadBytes("f.bin"), "");
}

TEST(Platform, PathOperations) {
  ScratchFolder scratch;
  int isFolder = -1;
  uint64_t size = 0;
  // A missing path gives -1 from FindPath and ATTR_NONE from GetPathAttributes.
  EXPECT_EQ(FindPath("missing", &isFolder, &size), -1);
  EXPECT_EQ(GetPathAttributes("missing"), uint32_t(ATTR_NONE));
  EXPECT_EQ(CreateFolder("dir"), 0);
  // Creating a folder that already exists fails with -1.
  EXPECT_EQ(CreateFolder("dir"), -1);
  EXPECT_EQ(FindPath("dir", &isFolder, &size), 0);
  EXPECT_EQ(isFolder, 1);
  EXPECT_NE(GetPathAttributes("dir") & ATTR_FOLDER, 0u);

  WriteBytes("f.bin", "12345");
  EXPECT_EQ(FindPath("f.bin", &isFolder, &size), 0);
  EXPECT_EQ(isFolder, 0);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(SetPathAttributes("f.bin", ATTR_READONLY | ATTR_ARCHIVE), 0);
  EXPECT_NE(GetPathAttributes("f.bin") & ATTR_READONLY, 0u);
  // Setting attributes to 0 clears the read-only bit again.
  EXPECT_EQ(SetPathAttributes("f.bin", 0), 0);
  EXPECT_EQ(GetPathAttributes("f.bin") & ATTR_READONLY, 0u);
  EXPECT_EQ(DeletePath("f.bin"), 0);
  EXPECT_FALSE(PathExists("f.bin"));
  // Deleting a path that no longer exists fails with -1.
  EXPECT_EQ(DeletePath("f.bin"), -1);

  WriteBytes("f.bin", "12345");
  EXPECT_EQ(ProbePathKind("missing.txt"), KIND_ABSENT);
  // A missing parent folder still reads as absent, not refused.
  EXPECT_EQ(ProbePathKind("missing/f.bin"), KIND_ABSENT);
  EXPECT_EQ(ProbePathKind("dir"), KIND_FOLDER);
  EXPECT_EQ(ProbePathKind("f.bin"), KIND_FILE);
  // A 300-character name is refused rather than reported absent.
  EXPECT_EQ(ProbePathKind(std::string(300, 'n').c_str()), KIND_REFUSED);
}

// capacity is the whole buffer size given to the conversion, terminator included.
struct OemCase {
  const char *name;
  std::string oem;
  uint32_t capacity;
  std::string expected;
};

// Each row is converted in place within its capacity: with capacity 6, three two-byte characters
// would need 7 bytes with the terminator, so only two fit; 200 of them would need 400 bytes, more
// than 259, so the last row is checked by shape only.
const OemCase kOemCases[] = {
    {"ASCII unchanged", "plain/name.txt", 260, "plain/name.txt"},
    {"u umlaut", "\x81", 260, "\xC3\xBC"},
    {"box drawing", "\xC9\xCD\xBB", 260, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
    {"no-break space", "\xFF", 260, "\xC2\xA0"},
    {"bounded by the capacity, whole characters", "\x81\x81\x81", 6, "\xC3\xBC\xC3\xBC"},
    {"a long name stays within 259 bytes", std::string(200, '\x81'), 260, ""},
};

TEST(Platform, OemToUtf8IsBounded) {
  for (const OemCase &c : kOemCases) {
    SCOPED_TRACE(c.name);
    char buffer[600];
    std::memset(buffer, '#', sizeof buffer);
    // The text is copied with its terminator; the rest of the buffer stays '#' to show any
    // overrun.
    std::memcpy(buffer, c.oem.c_str(), c.oem.size() + 1);
    OemToUtf8InPlace(buffer, c.capacity);
    EXPECT_EQ(buffer[c.capacity], '#');  // nothing written past the capacity
    const std::string converted = buffer;
    // The converted text stays below the capacity, leaving room for its terminator.
    EXPECT_LT(converted.size(), size_t(c.capacity));
    // An empty expected value marks a row checked by its length and first characters instead of
    // its whole text.
    if (!c.expected.empty()) {
      EXPECT_EQ(converted, c.expected);
    } else {
      EXPECT_EQ(converted.size() % 2, 0u);  // whole two-byte characters only
      EXPECT_EQ(converted.substr(0, 4), "\xC3\xBC\xC3\xBC");
    }
  }
}

}  // namespace
