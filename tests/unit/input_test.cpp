// The buffered archive input: block positioning, copies across blocks, names and the fence
// around an entry's data.
#include <gtest/gtest.h>

#include <cstring>

#include "core/app_state.h"
#include "core/input.h"
#include "core/current_entry.h"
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
  ArchiveInput *const in = &g_run.input;
  CurrentEntry *const entry = &g_run.entry;

  OpenInput() {
    // Names read from it are then whole C strings of one-byte characters.
    for (char &c : bytes) c = (c & 0x7F) ? static_cast<char>(c & 0x7F) : 'Q';
    WriteBytes(path, bytes);
    ResetRun(&g_run, &g_runOptions);
    AllocateInputBuffer(in);
    in->blockOffset = -INPUT_BLOCK_SIZE;  // nothing buffered yet: the first seek reads
    in->file = FileOpen(path.c_str(), "r");
    entry->info->hostSystem = 3;
  }
  ~OpenInput() {
    FileClose(in->file);
    FreeInputBuffer(in);
    MemFree(entry->extraField);
    entry->extraField = nullptr;
  }
  // An entry of size bytes whose data starts at offset, fenced as the engine does.
  void StartEntry(int32_t offset, int32_t size) {
    ASSERT_EQ(SeekArchive(in, offset), ST_OK);
    StartEntryData(in, size);
    LimitInputToEntry(in);
  }
  int32_t Position() const { return int32_t(InputFileOffset(in)); }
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
    ASSERT_EQ(SeekArchive(input.in, c.first), ST_OK);
    const int64_t fileAfterFirst = FileTell(input.in->file);
    EXPECT_EQ(SeekArchive(input.in, c.second), c.status);
    if (c.status != ST_OK) continue;
    EXPECT_EQ(input.in->blockOffset, c.blockOffset);
    EXPECT_EQ(InputAvailable(input.in), c.inputCount);
    EXPECT_EQ(input.Position(), c.second);
    if (c.inputCount > 0) {
      EXPECT_EQ(*InputNext(input.in), uint8_t(input.bytes[c.second]));
    }
    if (c.blockOffset == c.first / INPUT_BLOCK_SIZE * INPUT_BLOCK_SIZE) {
      EXPECT_EQ(FileTell(input.in->file), fileAfterFirst);  // no file access
    }
  }
}

TEST(Input, ReadArchiveBytesCrossesBlocksAndStopsAtTheEnd) {
  OpenInput input;
  ASSERT_EQ(SeekArchive(input.in, 8000), ST_OK);
  std::string copy(9000, 0);
  EXPECT_EQ(ReadArchiveBytes(input.in, &copy[0], 9000), 9000u);
  EXPECT_EQ(Digest(copy), Digest(input.bytes.substr(8000, 9000)));
  EXPECT_EQ(ReadArchiveBytes(input.in, &copy[0], 0), 0u);
  EXPECT_EQ(ReadArchiveBytes(input.in, &copy[0], 5000), 20000u - 17000u);
  EXPECT_EQ(Digest(copy.substr(0, 3000)), Digest(input.bytes.substr(17000)));
  EXPECT_EQ(ReadArchiveBytes(input.in, &copy[0], 10), 0u);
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
    ASSERT_EQ(SeekArchive(input.in, 10), ST_OK);
    std::memset(g_run.entry.name, 'z', ENTRY_NAME_SIZE);
    if (c.length == 0) g_run.entry.name[0] = 0;
    EXPECT_EQ(ReadOrSkipField(input.in, input.entry, c.length, FK_NAME), c.status);
    EXPECT_EQ(Digest(g_run.entry.name), Digest(input.bytes.substr(10, c.kept)));
    if (c.status != ST_EOF) {
      EXPECT_EQ(input.Position(), int32_t(10 + c.length));
    }
  }
}

TEST(Input, ExtraFieldIsCopiedAndZeroLengthKeepsThePreviousOne) {
  OpenInput input;
  ASSERT_EQ(SeekArchive(input.in, 100), ST_OK);
  EXPECT_EQ(ReadOrSkipField(input.in, input.entry, 300, FK_EXTRA), ST_OK);
  ASSERT_NE(g_run.entry.extraField, nullptr);
  EXPECT_EQ(Digest(std::string(reinterpret_cast<char *>(g_run.entry.extraField), 300)),
            Digest(input.bytes.substr(100, 300)));
  uint8_t *kept = g_run.entry.extraField;
  EXPECT_EQ(ReadOrSkipField(input.in, input.entry, 0, FK_EXTRA), ST_OK);
  EXPECT_EQ(g_run.entry.extraField, kept);
}

TEST(Input, EntryFenceHidesAndGivesBackTheBytesAfterTheEntry) {
  OpenInput input;
  ASSERT_NO_FATAL_FAILURE(input.StartEntry(0, 100));
  EXPECT_EQ(InputAvailable(input.in), 100);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(TakeEntryByte(input.in), uint8_t(input.bytes[i]));
  RestoreInputAfterEntry(input.in);
  EXPECT_EQ(InputAvailable(input.in), 60 + 8192 - 100);
  EXPECT_EQ(input.Position(), 40);
  // The bytes after the fence are the file's own again, read on from where the entry stopped.
  std::string after(8192 - 40, 0);
  EXPECT_EQ(ReadArchiveBytes(input.in, &after[0], uint32_t(after.size())), after.size());
  EXPECT_EQ(Digest(after), Digest(input.bytes.substr(40, after.size())));
}

TEST(Input, EntryDataAcrossBlocksEndsWithMinusOne) {
  OpenInput input;
  ASSERT_NO_FATAL_FAILURE(input.StartEntry(8000, 10000));
  std::string taken;
  for (int byte; (byte = TakeEntryByte(input.in)) >= 0;) taken.push_back(char(byte));
  EXPECT_EQ(Digest(taken), Digest(input.bytes.substr(8000, 10000)));
  EXPECT_EQ(TakeEntryByte(input.in), -1);
  EXPECT_EQ(NextEntryByte(input.in), -1);
  RestoreInputAfterEntry(input.in);
}

// The entry's unread bytes move in front of the next block: one run, the right file positions,
// the fence after the entry kept; refused while the entry ends in the buffer or too much is left.
TEST(Input, TopUpCarriesTheUnreadBytesInFrontOfTheNextBlock) {
  OpenInput input;
  ASSERT_NO_FATAL_FAILURE(input.StartEntry(8000, 10000));
  std::string taken;
  while (InputAvailable(input.in) > INPUT_CARRY_SIZE) taken.push_back(char(TakeEntryByte(input.in)));
  ASSERT_EQ(input.Position(), 8160);
  ASSERT_EQ(InputAvailable(input.in), INPUT_CARRY_SIZE);
  taken.push_back(char(TakeEntryByte(input.in)));
  ASSERT_TRUE(TopUpEntryInput(input.in));
  EXPECT_EQ(input.Position(), 8161);
  EXPECT_EQ(InputAvailable(input.in), 31 + 8192);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(InputNext(input.in)), 40), input.bytes.substr(8161, 40));
  while (InputAvailable(input.in) >= 10) taken.push_back(char(TakeEntryByte(input.in)));
  ASSERT_TRUE(TopUpEntryInput(input.in));  // the short last block, fenced after the entry
  EXPECT_EQ(InputAvailable(input.in), 9 + 10000 - (8192 - 8000) - 8192);
  EXPECT_FALSE(TopUpEntryInput(input.in));  // the rest of the entry is all buffered
  while (taken.size() < 10000) taken.push_back(char(TakeEntryByte(input.in)));
  EXPECT_EQ(Digest(taken), Digest(input.bytes.substr(8000, 10000)));
  RestoreInputAfterEntry(input.in);
  EXPECT_EQ(input.Position(), 18000);
  EXPECT_EQ(InputAvailable(input.in), 20000 - 18000);
}

TEST(Input, TopUpLeavesAFullerBufferAlone) {
  OpenInput input;
  ASSERT_NO_FATAL_FAILURE(input.StartEntry(0, 10000));
  EXPECT_FALSE(TopUpEntryInput(input.in));
  EXPECT_EQ(InputAvailable(input.in), 8192);
  EXPECT_EQ(input.Position(), 0);
}

TEST(Input, EntryDataCutByTheEndOfTheFile) {
  OpenInput input;
  ASSERT_NO_FATAL_FAILURE(input.StartEntry(19000, 5000));
  size_t count = 0;
  while (TakeEntryByte(input.in) >= 0) ++count;
  EXPECT_EQ(count, 1000u);
  RestoreInputAfterEntry(input.in);
}

}  // namespace
