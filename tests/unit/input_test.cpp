// The buffered archive input: block positioning, copies across blocks, names and the fence
// around an entry's data.
#include <gtest/gtest.h>

#include <cstring>

#include "core/app_state.h"
#include "core/input.h"
#include "core/session.h"
#include "engine/run.h"
#include "support/front_double.h"
#include "support/scratch.h"
#include "support/zip_builder.h"

namespace {

const size_t kFileSize = 20000;  // two whole blocks and a short one of 3616 bytes

// The archive input opened on a pattern file, as the run prepares it.
struct OpenInput {
  ScratchFolder scratch;
  std::string path = scratch.root + "/input.bin";
  std::string bytes = PatternBytes(kFileSize, 5);

  OpenInput() {
    // Names read from it are then whole C strings of one-byte characters.
    for (char &c : bytes) c = (c & 0x7F) ? static_cast<char>(c & 0x7F) : 'Q';
    WriteBytes(path, bytes);
    ResetSession();
    AllocateInputBuffer();
    g_session.blockOffset = -INPUT_BLOCK_SIZE;  // nothing buffered yet: the first seek reads
    g_session.archiveFile = FileOpen(path.c_str(), "r");
    g_session.currentEntry->hostSystem = 3;
  }
  ~OpenInput() {
    FileClose(g_session.archiveFile);
    FreeInputBuffer();
    MemFree(g_session.extraField);
    g_session.extraField = nullptr;
  }
  // An entry of size bytes whose data starts at offset, fenced as the engine does.
  void StartEntry(int32_t offset, int32_t size) {
    ASSERT_EQ(SeekArchive(offset), ST_OK);
    g_session.compressedLeft = size;
    LimitInputToEntry();
  }
  int32_t Position() const {
    return g_session.blockOffset + int32_t(g_session.inputPtr - g_session.inputBuffer);
  }
};

struct SeekCase {
  const char *name;
  int32_t first, second;  // the second seek is the one checked
  int status;
  int32_t blockOffset;
  int32_t inputCount;  // bytes left from the new position
};

const SeekCase kSeekCases[] = {
    {"inside the buffered block", 100, 5000, ST_OK, 0, 8192 - 5000},
    {"into another block", 100, 9000, ST_OK, 8192, 8192 - 808},
    {"last byte of the short last block", 100, 19999, ST_OK, 16384, 1},
    {"beyond the end inside the short last block", 100, 20500, ST_OK, 16384, -(20500 - 20000)},
    {"inside the buffered short block", 17000, 16384, ST_OK, 16384, 20000 - 16384},
    {"a block after the end", 100, 30000, ST_EOF, -1, 0},
    {"negative", 100, -1, ST_FATAL, -1, 0},
};

TEST(Input, SeekFollowsTheBlockRule) {
  for (const SeekCase &c : kSeekCases) {
    SCOPED_TRACE(c.name);
    OpenInput input;
    ASSERT_EQ(SeekArchive(c.first), ST_OK);
    const int64_t fileAfterFirst = FileTell(g_session.archiveFile);
    EXPECT_EQ(SeekArchive(c.second), c.status);
    if (c.status != ST_OK) continue;
    EXPECT_EQ(g_session.blockOffset, c.blockOffset);
    EXPECT_EQ(g_session.inputCount, c.inputCount);
    EXPECT_EQ(input.Position(), c.second);
    if (c.inputCount > 0) {
      EXPECT_EQ(*g_session.inputPtr, uint8_t(input.bytes[c.second]));
    }
    if (c.blockOffset == c.first / INPUT_BLOCK_SIZE * INPUT_BLOCK_SIZE) {
      EXPECT_EQ(FileTell(g_session.archiveFile), fileAfterFirst);  // no file access
    }
  }
}

TEST(Input, ReadArchiveBytesCrossesBlocksAndStopsAtTheEnd) {
  OpenInput input;
  ASSERT_EQ(SeekArchive(8000), ST_OK);
  std::string copy(9000, 0);
  EXPECT_EQ(ReadArchiveBytes(&copy[0], 9000), 9000u);
  EXPECT_EQ(Digest(copy), Digest(input.bytes.substr(8000, 9000)));
  EXPECT_EQ(ReadArchiveBytes(&copy[0], 0), 0u);
  EXPECT_EQ(ReadArchiveBytes(&copy[0], 5000), 20000u - 17000u);
  EXPECT_EQ(Digest(copy.substr(0, 3000)), Digest(input.bytes.substr(17000)));
  EXPECT_EQ(ReadArchiveBytes(&copy[0], 10), 0u);
}

struct NameCase {
  const char *name;
  uint32_t length;
  int status;
  size_t kept;
};

const NameCase kNameCases[] = {
    {"empty", 0, ST_OK, 0},
    {"259 bytes", 259, ST_OK, 259},
    {"260 bytes", 260, ST_WARN, 259},
    {"65535 bytes", 65535, ST_EOF, 259},  // the skip ends in a block after the end of the file
};

TEST(Input, NamesAreCutAt259Bytes) {
  for (const NameCase &c : kNameCases) {
    SCOPED_TRACE(c.name);
    OpenInput input;
    ASSERT_EQ(SeekArchive(10), ST_OK);
    std::memset(g_session.entryName, 'z', ENTRY_NAME_SIZE);
    if (c.length == 0) g_session.entryName[0] = 0;
    EXPECT_EQ(ReadOrSkipField(c.length, FK_NAME), c.status);
    EXPECT_EQ(Digest(g_session.entryName), Digest(input.bytes.substr(10, c.kept)));
    if (c.status != ST_EOF) {
      EXPECT_EQ(input.Position(), int32_t(10 + c.length));
    }
  }
}

TEST(Input, ExtraFieldIsCopiedAndZeroLengthKeepsThePreviousOne) {
  OpenInput input;
  ASSERT_EQ(SeekArchive(100), ST_OK);
  EXPECT_EQ(ReadOrSkipField(300, FK_EXTRA), ST_OK);
  ASSERT_NE(g_session.extraField, nullptr);
  EXPECT_EQ(Digest(std::string(reinterpret_cast<char *>(g_session.extraField), 300)),
            Digest(input.bytes.substr(100, 300)));
  uint8_t *kept = g_session.extraField;
  EXPECT_EQ(ReadOrSkipField(0, FK_EXTRA), ST_OK);
  EXPECT_EQ(g_session.extraField, kept);
}

TEST(Input, EntryFenceHidesAndGivesBackTheBytesAfterTheEntry) {
  OpenInput input;
  ASSERT_NO_FATAL_FAILURE(input.StartEntry(0, 100));
  EXPECT_EQ(g_session.inputCount, 100);
  EXPECT_EQ(g_session.afterEntryCount, 8192 - 100);
  EXPECT_EQ(g_session.compressedLeft, 0);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(TakeEntryByte(), uint8_t(input.bytes[i]));
  RestoreInputAfterEntry();
  EXPECT_EQ(g_session.compressedLeft, 60);
  EXPECT_EQ(g_session.inputCount, 60 + 8192 - 100);
  EXPECT_EQ(input.Position(), 40);
}

TEST(Input, EntryDataAcrossBlocksEndsWithMinusOne) {
  OpenInput input;
  ASSERT_NO_FATAL_FAILURE(input.StartEntry(8000, 10000));
  std::string taken;
  for (int byte; (byte = TakeEntryByte()) >= 0;) taken.push_back(char(byte));
  EXPECT_EQ(Digest(taken), Digest(input.bytes.substr(8000, 10000)));
  EXPECT_EQ(TakeEntryByte(), -1);
  EXPECT_EQ(NextEntryByte(), -1);
  RestoreInputAfterEntry();
}

// The entry's unread bytes move in front of the next block: one run, the right file positions,
// the fence after the entry kept; refused while the entry ends in the buffer or too much is left.
TEST(Input, TopUpCarriesTheUnreadBytesInFrontOfTheNextBlock) {
  OpenInput input;
  ASSERT_NO_FATAL_FAILURE(input.StartEntry(8000, 10000));
  std::string taken;
  while (g_session.inputCount > INPUT_CARRY_SIZE) taken.push_back(char(TakeEntryByte()));
  ASSERT_EQ(input.Position(), 8160);
  ASSERT_EQ(g_session.inputCount, INPUT_CARRY_SIZE);
  taken.push_back(char(TakeEntryByte()));
  ASSERT_TRUE(TopUpEntryInput());
  EXPECT_EQ(input.Position(), 8161);
  EXPECT_EQ(g_session.inputCount, 31 + 8192);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(g_session.inputPtr), 40), input.bytes.substr(8161, 40));
  while (g_session.inputCount >= 10) taken.push_back(char(TakeEntryByte()));
  ASSERT_TRUE(TopUpEntryInput());  // the short last block, fenced after the entry
  EXPECT_EQ(g_session.inputCount, 9 + 10000 - (8192 - 8000) - 8192);
  EXPECT_EQ(g_session.compressedLeft, 0);
  EXPECT_FALSE(TopUpEntryInput());
  while (taken.size() < 10000) taken.push_back(char(TakeEntryByte()));
  EXPECT_EQ(Digest(taken), Digest(input.bytes.substr(8000, 10000)));
  RestoreInputAfterEntry();
  EXPECT_EQ(input.Position(), 18000);
  EXPECT_EQ(g_session.inputCount, 20000 - 18000);
}

TEST(Input, TopUpLeavesAFullerBufferAlone) {
  OpenInput input;
  ASSERT_NO_FATAL_FAILURE(input.StartEntry(0, 10000));
  EXPECT_FALSE(TopUpEntryInput());
  EXPECT_EQ(g_session.inputCount, 8192);
  EXPECT_EQ(input.Position(), 0);
}

TEST(Input, EntryDataCutByTheEndOfTheFile) {
  OpenInput input;
  ASSERT_NO_FATAL_FAILURE(input.StartEntry(19000, 5000));
  size_t count = 0;
  while (TakeEntryByte() >= 0) ++count;
  EXPECT_EQ(count, 1000u);
  RestoreInputAfterEntry();
}

}  // namespace
