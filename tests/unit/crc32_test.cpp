// Crc32Update against the plain byte-table loop, over lengths and splits that reach every path
// (short tails, one lane, lanes joined, folded blocks), with and without the processor's
// carry-less multiplication, and the standard table it exposes.
#include <gtest/gtest.h>

#include "core/crc32.h"
#include "support/zip_builder.h"

namespace {

uint32_t ByteTableCrc(uint32_t crc, const uint8_t *data, size_t length) {
  const uint32_t *table = GetCrcTable();
  uint32_t v = crc ^ 0xFFFFFFFFu;
  while (length--) v = table[(v ^ *data++) & 0xFF] ^ (v >> 8);
  return v ^ 0xFFFFFFFFu;
}

class Crc32 : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { UseCrcTablesOnly(GetParam()); }
  void TearDown() override { UseCrcTablesOnly(false); }
};

TEST_P(Crc32, SameAsTheByteTableForEveryLengthAndSplit) {
  EXPECT_EQ(GetCrcTable()[0], 0u);
  EXPECT_EQ(GetCrcTable()[1], 0x77073096u);
  EXPECT_EQ(GetCrcTable()[255], 0x2D02EF8Du);
  EXPECT_EQ(Crc32Update(7, nullptr, 10), 0u);
  const std::string text = PatternBytes(70010, 3);  // room for the largest length at every offset
  const uint8_t *data = reinterpret_cast<const uint8_t *>(text.data());
  for (size_t length : {0, 1, 7, 15, 16, 17, 63, 64, 65, 79, 80, 100, 127, 128, 1023, 1024, 1025, 1057, 4096, 32767, 32768, 69999}) {
    for (size_t offset : {0, 1, 3}) {
      SCOPED_TRACE(std::to_string(length) + " bytes at " + std::to_string(offset));
      const uint32_t expected = ByteTableCrc(0x12345678u, data + offset, length);
      EXPECT_EQ(Crc32Update(0x12345678u, data + offset, uint32_t(length)), expected);
      const size_t split = length / 3;
      const uint32_t first = Crc32Update(0x12345678u, data + offset, uint32_t(split));
      EXPECT_EQ(Crc32Update(first, data + offset + split, uint32_t(length - split)), expected);
    }
  }
  EXPECT_EQ(Crc32Update(0, reinterpret_cast<const uint8_t *>("123456789"), 9), 0xCBF43926u);
}

INSTANTIATE_TEST_SUITE_P(TablesOrFolding, Crc32, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                           return info.param ? std::string("TablesOnly") : std::string("Fastest");
                         });

}  // namespace
