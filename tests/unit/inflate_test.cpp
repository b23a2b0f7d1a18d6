// The DEFLATE decoder: hand-made streams for every rule at the edges, every truncation of a
// real stream, and streams from zlib and 7-Zip decoded to exactly what zlib's inflate gives.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <random>

#include "decode/inflate.h"
#include "support/inflate_reference.h"
#include "support/inflate_streams.h"
#include "support/scratch.h"
#include "support/zip_builder.h"

namespace {

// Checks the DEFLATE decoder by writing streams bit by bit with a BitWriter and comparing what it
// decodes with expected bytes, with zlib's inflate and with the classic reference decoder. Code
// pairs a list of code lengths with its canonical codes, and the Stored, Fixed, Dynamic and Hand
// builders use it to lay out block headers and symbols in DEFLATE bit order. Each HandCase is run
// through InflateEntries, and only the result and output of its last entry are checked. The other
// tests decode zlib, 7-Zip and random streams, along with cut and damaged copies of them, through
// InflateOne or ReferenceInflate.
const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
// The extra-bit counts for the same 29 length codes, indexed alike.
const int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Base distances for distance codes 0 to 29; kDistanceExtra gives the extra-bit count for each.
const int kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A code for writing symbols: lengths and their canonical codes.
struct Code {
  // Declared before codes, so it is already initialised when the constructor computes codes from
  // it.
  std::vector<int> lengths;
  std::vector<uint32_t> codes;
  explicit Code(std::vector<int> l) : lengths(std::move(l)), codes(CanonicalCodes(lengths)) {}
  void Put(BitWriter &out, int symbol) const { PutSymbol(out, codes, lengths, symbol); }
};

std::vector<int> FixedLitLengths() {
  std::vector<int> lengths(288);
  // These are the DEFLATE fixed literal/length lengths: 0-143 take 8 bits, 144-255 take 9, 256-279
  // take 7 and 280-287 take 8.
  for (int s = 0; s < 288; s++) lengths[size_t(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return lengths;
}
const Code kFixedLit(FixedLitLengths());
const Code kFixedDist(std::vector<int>(32, 5));

// Expects length 3-258 and distance 1-32768. Smaller values would walk the indexes below zero.
void PutMatch(BitWriter &out, const Code &lit, const Code &dist, int length, int distance) {
  // Scans down to the largest base not above length. For example, length 200 stops at l = 26 (base
  // 195), which writes symbol 283 with the value 5 in 5 extra bits.
  int l = 28;
  while (kLengthBase[l] > length) l--;
  if (length == 258) l = 28;
  lit.Put(out, 257 + l);
  out.Bits(uint32_t(length - kLengthBase[l]), kLengthExtra[l]);
  // Works the same way for distances. For example, distance 1000 stops at d = 19 (base 769), which
  // writes code 19 with the value 231 in 8 extra bits.
  int d = 29;
  while (kDistanceBase[d] > distance) d--;
  dist.Put(out, d);
  out.Bits(uint32_t(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

// Writes the header, pads to a byte, then writes LEN and its complement NLEN. A nonzero nlenFlip
// XORs into NLEN so that it no longer matches LEN.
std::string StoredBlock(const std::string &data, bool last, int nlenFlip = 0) {
  BitWriter out;
  out.Bits(last ? 1 : 0, 1);
  out.Bits(0, 2);
  out.AlignToByte();
  out.Bits(uint32_t(data.size()), 16);
  out.Bits((~uint32_t(data.size()) & 0xFFFF) ^ uint32_t(nlenFlip), 16);
  // Stored data follows the padded header as raw bytes, so the block ends on a byte boundary.
  // Another block's string can then be appended directly.
  return out.Finish() + data;
}

// A fixed block: each item is a literal (distance 0) or a match (length, distance).
struct Item {
  int literalOrLength;
  int distance;
};
void PutItems(BitWriter &out, const Code &lit, const Code &dist, const std::vector<Item> &items) {
  for (const Item &item : items) {
    if (item.distance == 0)
      lit.Put(out, item.literalOrLength);
    else
      PutMatch(out, lit, dist, item.literalOrLength, item.distance);
  }
  // Symbol 256 ends the block.
  lit.Put(out, 256);
}
std::string FixedBlock(const std::vector<Item> &items, bool last = true) {
  BitWriter out;
  out.Bits(last ? 1 : 0, 1);
  // Block type 1, the fixed codes.
  out.Bits(1, 2);
  PutItems(out, kFixedLit, kFixedDist, items);
  return out.Finish();
}

// A dynamic block with the given code lengths; the symbols are written raw by symbol number.
std::string DynamicBlock(const std::vector<int> &litLengths, const std::vector<int> &distLengths,
                         const std::vector<int> &litSymbols, const std::vector<int> &distSymbols) {
  BitWriter out;
  // The header is always marked as the final block.
  WriteDynamicHeader(out, true, litLengths, distLengths);
  const Code lit(litLengths), dist(distLengths);
  size_t d = 0;
  for (int symbol : litSymbols) {
    lit.Put(out, symbol);
    // Only length symbols (above 256) take a distance, taken in order from distSymbols. No extra
    // bits are written for either, so a well-formed match needs symbol 257 (length 3) and a
    // distance code of 0-3.
    if (symbol <= 256 || d >= distSymbols.size()) continue;
    // A negative entry writes a single 1 bit. With SingleDistance the only assigned code is 0, so
    // this bit is the unassigned code.
    if (distSymbols[d] < 0)
      out.Code(1, 1);  // the code no symbol has, in a one-code distance code
    else
      dist.Put(out, distSymbols[d]);
    d++;
  }
  return out.Finish();
}

// A complete literal/length code for 258 or 288 symbols: literals 9 bits, the rest sharing
// the other half of the code space (2 bits each for 258, 6 bits each for 288).
std::vector<int> WideLitLengths(int count) {
  std::vector<int> lengths(size_t(count), 9);
  // For 258 symbols, the 256 literals fill 256/512 of the code space and two 2-bit codes fill the
  // other 2/4. For 288 symbols, 32 six-bit codes fill 32/64.
  for (int s = 256; s < count; s++) lengths[size_t(s)] = count == 258 ? 2 : 6;
  return lengths;
}

// A dynamic block header written from a code-length code and code-length symbols given by hand.
struct LengthSymbol {
  int symbol;
  int extra;
};
// Returns the writer rather than a string, so a caller can append block data after the header.
BitWriter HandHeader(int litCount, int distCount, const std::vector<int> &precode,
                     const std::vector<LengthSymbol> &symbols) {
  static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  BitWriter out;
  // Final block, type 2 (dynamic), then HLIT and HDIST.
  out.Bits(1, 1);
  out.Bits(2, 2);
  out.Bits(uint32_t(litCount - 257), 5);
  out.Bits(uint32_t(distCount - 1), 5);
  // HCLEN is 15, so all 19 code-length lengths follow, 3 bits each, in kOrder's order.
  out.Bits(19 - 4, 4);
  for (int i = 0; i < 19; i++) out.Bits(uint32_t(precode[size_t(kOrder[i])]), 3);
  const Code code(precode);
  for (const LengthSymbol &s : symbols) {
    code.Put(out, s.symbol);
    // Repeat symbols take their extra bits. Symbol 16 repeats the previous length 3-6 times, 17
    // writes 3-10 zeros and 18 writes 11-138 zeros. An extra of 0 gives the lowest count.
    if (s.symbol == 16) out.Bits(uint32_t(s.extra), 2);
    if (s.symbol == 17) out.Bits(uint32_t(s.extra), 3);
    if (s.symbol == 18) out.Bits(uint32_t(s.extra), 7);
  }
  return out;
}

std::string Pattern(size_t size) { return PatternBytes(size, 7); }

std::string TextLike(size_t size) {
  static const char *kWords[] = {"the ",  "window ", "of ",     "deflate ", "decoder ", "and ",
                                 "a ",    "match ",  "copies ", "bytes\n",  "length ",  "zip ",
                                 "file ", "entry ",  "table ",  "code "};
  std::string text;
  uint32_t seed = 12345;
  while (text.size() < size) {
    // A fixed-seed linear congruential generator, so the text is the same on every run.
    seed = seed * 1103515245 + 12345;
    text += kWords[(seed >> 16) % 16];
    if ((seed >> 8) % 7 == 0) text += std::to_string(seed % 1000);
  }
  text.resize(size);
  return text;
}

// Builds 16-byte records of four uint32 values in host byte order. Every fifth record ends in all
// ones.
std::string Records(size_t size) {
  std::string data;
  for (uint32_t i = 0; data.size() < size; i++) {
    uint32_t record[4] = {i, i * 3, 0x1000 + (i % 17), i % 5 == 0 ? 0xFFFFFFFFu : 0};
    data.append(reinterpret_cast<const char *>(record), sizeof record);
  }
  data.resize(size);
  return data;
}

std::string Runs(size_t size) {
  std::string data;
  // Runs of 1 to 300 bytes, cycling through 'a', 'b' and 'c', so the data has long matches at
  // short distances.
  for (int i = 0; data.size() < size; i++) data.append(size_t(1 + i % 300), char('a' + i % 3));
  data.resize(size);
  return data;
}

struct HandCase {
  const char *name;
  std::function<std::vector<std::string>()> entries;  // the entries of one run
  int result;                                          // of the last entry
  std::function<std::string()> output;                 // of the last entry
  // Passed through to InflateEntries. Only the last case sets it.
  int stopAtPump = 0;
};

// 32768 bytes, the DEFLATE window size.
std::string Window() { return Pattern(32768); }

std::vector<int> SingleDistance() {
  // One distance code of length 1. DEFLATE allows this as the one incomplete code.
  std::vector<int> lengths(1, 1);
  return lengths;
}

std::vector<int> PrecodeFor16First() {
  // Lengths for the code-length alphabet: 1/2 + 1/4 + 1/8 + 1/8, so the code is complete. Symbol 8
  // is the shortest because almost every literal length is 8.
  std::vector<int> precode(19, 0);
  precode[8] = 1;
  precode[16] = 2;
  precode[7] = 3;
  precode[0] = 3;
  return precode;
}

// Literal/length lengths 0,0,0 (from a leading 16), 7,7, then 8 for symbols 5-256: complete.
std::vector<LengthSymbol> LeadingRepeatSymbols() {
  // The extra of 0 gives three repeats. With no earlier length, the repeated length is taken as 0.
  std::vector<LengthSymbol> symbols = {{16, 0}, {7, 0}, {7, 0}};
  // The 252 eights fill 252/256 of the code space and the two sevens fill 4/256, so the code is
  // complete. The 257 literal/length lengths plus one distance length match HLIT = 257 and HDIST =
  // 1.
  for (int s = 5; s <= 256; s++) symbols.push_back({8, 0});
  symbols.push_back({0, 0});  // the one distance length
  return symbols;
}

std::string LeadingRepeatStream() {
  BitWriter out = HandHeader(257, 1, PrecodeFor16First(), LeadingRepeatSymbols());
  std::vector<int> lengths = {0, 0, 0, 7, 7};
  for (int s = 5; s <= 256; s++) lengths.push_back(8);
  const Code lit(lengths);
  // Symbols 5 and 3 decode to the two bytes the case expects, then 256 ends the block.
  lit.Put(out, 5);
  lit.Put(out, 3);
  lit.Put(out, 256);
  return out.Finish();
}

std::vector<HandCase> HandCases() {
  // Thirty-two 5-bit codes fill the code space exactly.
  const std::vector<int> fullDist(32, 5);
  const std::vector<int> literalOnly = [] {
    // The 256 literals at 9 bits take half the code space and symbol 256 at 1 bit takes the other
    // half.
    std::vector<int> l(257, 9);
    l[256] = 1;
    return l;
  }();
  return {
      {"stored block of length 0, then more",
       [] { return std::vector<std::string>{StoredBlock("", false) + StoredBlock("abc", true)}; }, INFLATE_DONE,
       [] { return std::string("abc"); }},
      {"stored block with a bad NLEN", [] { return std::vector<std::string>{StoredBlock("abc", true, 1)}; }, INFLATE_DATA_ERROR,
       [] { return std::string(); }},
      {"block type 3", [] { return std::vector<std::string>{std::string("\x07\0\0\0", 4)}; }, INFLATE_BAD_BLOCK,
       [] { return std::string(); }},
      {"distance 1 with length 258", [] { return std::vector<std::string>{FixedBlock({{'x', 0}, {258, 1}})}; }, INFLATE_DONE,
       [] { return std::string(259, 'x'); }},
      {"exactly one window", [] { return std::vector<std::string>{StoredBlock(Window(), true)}; }, INFLATE_DONE, Window},
      {"a match across the window's end",
       [] {
         // The stored 32700 bytes plus the 258-byte copy from distance 1000 run past 32768.
         return std::vector<std::string>{StoredBlock(Pattern(32700), false) + FixedBlock({{258, 1000}, {'z', 0}})};
       },
       INFLATE_DONE,
       [] {
         std::string data = Pattern(32700);
         // Copies one byte at a time, as the decoder does, so the expected bytes match even where
         // the copy overlaps itself.
         for (int i = 0; i < 258; i++) data += data[data.size() - 1000];
         return data + "z";
       }},
      {"a distance before the entry's start reads zeros in a run's first entry",
       [] { return std::vector<std::string>{FixedBlock({{10, 10}, {'!', 0}})}; }, INFLATE_DONE,
       [] { return std::string(10, '\0') + "!"; }},
      {"a distance before the entry's start reads the previous entry's bytes",
       [] { return std::vector<std::string>{StoredBlock(Window(), true), FixedBlock({{10, 10}, {'!', 0}})}; }, INFLATE_DONE,
       [] { return Window().substr(32758) + "!"; }},
      {"288 literal/length and 32 distance lengths",
       [fullDist] { return std::vector<std::string>{DynamicBlock(WideLitLengths(288), fullDist, {'A', 257, 256}, {0})}; },
       INFLATE_DONE, [] { return std::string("AAAA"); }},
      {"literal/length symbol 286",
       [fullDist] { return std::vector<std::string>{DynamicBlock(WideLitLengths(288), fullDist, {'A', 286, 256}, {0})}; },
       INFLATE_DATA_ERROR, [] { return std::string(); }},
      {"literal/length symbol 287",
       [fullDist] { return std::vector<std::string>{DynamicBlock(WideLitLengths(288), fullDist, {'A', 287, 256}, {0})}; },
       INFLATE_DATA_ERROR, [] { return std::string(); }},
      {"distance symbol 30",
       [fullDist] { return std::vector<std::string>{DynamicBlock(WideLitLengths(288), fullDist, {'A', 257, 256}, {30})}; },
       INFLATE_DATA_ERROR, [] { return std::string(); }},
      {"distance symbol 31",
       [fullDist] { return std::vector<std::string>{DynamicBlock(WideLitLengths(288), fullDist, {'A', 257, 256}, {31})}; },
       INFLATE_DATA_ERROR, [] { return std::string(); }},
      {"a distance code with a single code of length 1",
       [] { return std::vector<std::string>{DynamicBlock(WideLitLengths(258), SingleDistance(), {'A', 257, 256}, {0})}; },
       INFLATE_DONE, [] { return std::string("AAAA"); }},
      {"the unassigned code of a single-code distance code",
       [] {
         return std::vector<std::string>{DynamicBlock(WideLitLengths(258), SingleDistance(), {'A', 257, 256}, {-1})};
       },
       INFLATE_DATA_ERROR, [] { return std::string(); }},
      {"a literal-only block with 257 literal/length lengths",
       [literalOnly] { return std::vector<std::string>{DynamicBlock(literalOnly, {0}, {'h', 'i', 256}, {})}; }, INFLATE_DONE,
       [] { return std::string("hi"); }},
      {"the same with 258 lengths",
       [literalOnly] {
         std::vector<int> lit = literalOnly;
         lit.push_back(0);
         // The extra zero length raises HLIT to 258. This stream is expected to fail with a data
         // error.
         return std::vector<std::string>{DynamicBlock(lit, {0}, {'h', 'i', 256}, {})};
       },
       INFLATE_DATA_ERROR, [] { return std::string(); }},
      {"code 16 first",
       [] {
         return std::vector<std::string>{
             LeadingRepeatStream()};
       },
       INFLATE_DONE, [] { return std::string("\x05\x03", 2); }},
      {"over-subscribed literal/length code",
       [fullDist] { return std::vector<std::string>{DynamicBlock(std::vector<int>(257, 8), fullDist, {}, {})}; }, INFLATE_BAD_BLOCK,
       [] { return std::string(); }},
      {"incomplete literal/length code",
       [fullDist] { return std::vector<std::string>{DynamicBlock(std::vector<int>(257, 9), fullDist, {'a', 256}, {})}; },
       INFLATE_DATA_ERROR, [] { return std::string(); }},
      {"over-subscribed distance code",
       [] { return std::vector<std::string>{DynamicBlock(WideLitLengths(258), {1, 1, 1}, {'a', 256}, {})}; }, INFLATE_BAD_BLOCK,
       [] { return std::string(); }},
      {"incomplete distance code, used codes only",
       [] { return std::vector<std::string>{DynamicBlock(WideLitLengths(258), {2, 2, 2}, {'a', 257, 256}, {0})}; },
       INFLATE_DONE, [] { return std::string("aaaa"); }},
      {"over-subscribed code-length code",
       [] {
         // Nineteen 1-bit codes, far over the code space. No length symbols follow.
         std::vector<int> precode(19, 1);
         return std::vector<std::string>{HandHeader(257, 1, precode, {}).Finish()};
       },
       INFLATE_BAD_BLOCK, [] { return std::string(); }},
      {"incomplete code-length code",
       [] {
         std::vector<int> precode(19, 0);
         // Two 2-bit codes fill only half the code space.
         precode[8] = 2;
         precode[0] = 2;
         return std::vector<std::string>{HandHeader(257, 1, precode, {}).Finish()};
       },
       INFLATE_DATA_ERROR, [] { return std::string(); }},
      {"a repeat past the last length",
       [] {
         std::vector<int> precode(19, 0);
         precode[8] = 1;
         precode[18] = 1;
         std::vector<LengthSymbol> symbols(250, LengthSymbol{8, 0});
         // HLIT and HDIST give 258 lengths, and the 250 eights leave 8 of them.
         symbols.push_back({18, 0});  // 11 zeros where 8 lengths remain
         return std::vector<std::string>{HandHeader(257, 1, precode, symbols).Finish()};
       },
       INFLATE_DATA_ERROR, [] { return std::string(); }},
      {"a stop requested during the last block",
       [] { return std::vector<std::string>{StoredBlock("ab", false) + StoredBlock("cd", true)}; }, INFLATE_DATA_ERROR,
       [] { return std::string(); }, 1},
  };
}

TEST(Inflate, HandMadeStreams) {
  for (const HandCase &c : HandCases()) {
    SCOPED_TRACE(c.name);
    // Every entry of a case is decoded in one run, but only the last entry's run is checked.
    const std::vector<InflateRun> runs = InflateEntries(c.entries(), c.stopAtPump);
    EXPECT_EQ(runs.back().result, c.result);
    EXPECT_EQ(Digest(runs.back().output), Digest(c.output()));
  }
}

TEST(Inflate, OnePumpPerBlock) {
  const std::string stream = StoredBlock("a", false) + StoredBlock("b", false) + FixedBlock({{'c', 0}});
  const InflateRun run = InflateOne(stream);
  EXPECT_EQ(run.result, INFLATE_DONE);
  EXPECT_EQ(run.output, "abc");
  // Two stored blocks and a fixed block, one pump each.
  EXPECT_EQ(run.pumps, 3);
}

// A stream cut anywhere fails with 1 and has handed over only the windows it filled; one that
// ends right after its last code decodes.
TEST(Inflate, EveryCutFailsAndFlushesOnlyFullWindows) {
  // 103000 bytes, which is 3 full windows and 4696 bytes more.
  const std::string data = TextLike(70000) + Pattern(3000) + Runs(30000);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    const std::string stream = ZlibDeflate(data, 6, strategy);
    const InflateRun whole = InflateOne(stream);
    ASSERT_EQ(whole.result, INFLATE_DONE);
    ASSERT_EQ(Digest(whole.output), Digest(data));
    // Steps 61 bytes at a time until 64 bytes remain, then takes every cut up to the last byte.
    // The cut of 0 bytes is included.
    for (size_t cut = 0; cut < stream.size(); cut += cut + 64 < stream.size() ? 61 : 1) {
      SCOPED_TRACE(std::to_string(cut) + " of " + std::to_string(stream.size()) + " bytes");
      const InflateRun run = InflateOne(stream.substr(0, cut));
      ASSERT_EQ(run.result, INFLATE_DATA_ERROR);
      // A cut stream hands over only whole 32768-byte windows, and they are a prefix of the data.
      ASSERT_EQ(run.output.size() % 32768, 0u);
      ASSERT_EQ(run.output, data.substr(0, run.output.size()));
    }
    const InflateRun early = InflateOne(stream.substr(0, stream.size() - 1));
    // Without its last byte the stream still hands over 3 full windows, 98304 bytes.
    EXPECT_EQ(early.output.size(), data.size() / 32768 * 32768);
  }
}

std::vector<std::pair<std::string, std::string>> DataSets() {
  return {{"empty", ""},
          {"one byte", "x"},
          {"text", TextLike(200000)},
          {"records", Records(150000)},
          {"runs", Runs(120000)},
          {"incompressible", Pattern(70000)},
          {"mixed", TextLike(40000) + Pattern(20000) + std::string(50000, '\0') + Records(40000)}};
}

TEST(Inflate, ZlibStreamsAtEveryLevelAndStrategy) {
  for (const auto &[name, data] : DataSets()) {
    for (int level = 0; level <= 9; level++) {
      // 7 data sets, 10 levels and 5 strategies give 350 streams.
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        SCOPED_TRACE(name + ", level " + std::to_string(level) + ", strategy " + std::to_string(strategy));
        const std::string stream = ZlibDeflate(data, level, strategy);
        const InflateRun run = InflateOne(stream);
        EXPECT_EQ(run.result, INFLATE_DONE);
        EXPECT_EQ(Digest(run.output), Digest(ZlibInflate(stream)));
      }
    }
  }
}

// Random complete prefix codes, grown by splitting a random leaf: deep, lopsided shapes that
// the classic tables lay out over several levels.
std::vector<int> RandomCode(std::mt19937 &random, size_t symbolCount, size_t used, int mustHave) {
  // Starts from one leaf. Each split deepens a leaf and adds a sibling at the same depth, so the
  // code stays complete. Depth is capped at 15, the DEFLATE maximum.
  std::vector<int> depths = {0};
  while (depths.size() < used) {
    const size_t leaf = random() % depths.size();
    if (depths[leaf] >= 15) continue;
    depths[leaf]++;
    depths.push_back(depths[leaf]);
  }
  std::vector<size_t> symbols(symbolCount);
  for (size_t i = 0; i < symbolCount; i++) symbols[i] = i;
  std::shuffle(symbols.begin(), symbols.end(), random);
  // Moves mustHave to the front, because symbols[0] always receives the first depth and so always
  // gets a code.
  if (mustHave >= 0) std::swap(*std::find(symbols.begin(), symbols.end(), size_t(mustHave)), symbols[0]);
  std::vector<int> lengths(symbolCount, 0);
  // When used is 1, the lone depth 0 becomes a single 1-bit code.
  for (size_t i = 0; i < depths.size(); i++) lengths[symbols[i]] = depths[i] ? depths[i] : 1;
  return lengths;
}

std::string RandomDynamicStream(std::mt19937 &random) {
  // HLIT can reach 288 and HDIST 32, so symbols 286, 287, 30 and 31 can get codes.
  const size_t litCount = 257 + random() % 32, distCount = 1 + random() % 32;
  // Symbol 256 always has a code, so the end-of-block at the end can be written.
  const std::vector<int> lit = RandomCode(random, litCount, 2 + random() % (litCount - 1), 256);
  std::vector<int> dist = RandomCode(random, distCount, 1 + random() % distCount, -1);
  // One stream in four drops a distance code, leaving the distance code incomplete or empty.
  if (random() % 4 == 0) dist[std::find_if(dist.begin(), dist.end(), [](int l) { return l > 0; }) - dist.begin()] = 0;
  BitWriter out;
  WriteDynamicHeader(out, true, lit, dist);
  const Code litCode(lit), distCode(dist);
  std::vector<int> litSymbols, distSymbols;
  for (size_t i = 0; i < lit.size(); i++)
    if (lit[i] && i != 256) litSymbols.push_back(int(i));
  for (size_t i = 0; i < dist.size(); i++)
    if (dist[i]) distSymbols.push_back(int(i));
  for (int n = int(random() % 40); n > 0 && !litSymbols.empty(); n--) {
    const int symbol = litSymbols[random() % litSymbols.size()];
    litCode.Put(out, symbol);
    // Symbols 286 and 287 take no extra bits but still take a distance. Distances 30 and 31 take
    // none either.
    if (symbol > 256 && symbol < 286) {
      out.Bits(random(), kLengthExtra[symbol - 257]);
      // With no distance codes, the length symbol is left without a distance and the block ends
      // straight after it.
      if (distSymbols.empty()) break;
      const int d = distSymbols[random() % distSymbols.size()];
      distCode.Put(out, d);
      if (d < 30) out.Bits(random(), kDistanceExtra[d]);
    }
  }
  litCode.Put(out, 256);
  return out.Finish();
}

// The decoder against the plain classic one: the same result and the same bytes handed over,
// for real streams, every cut of them, random damage, and random deep codes cut anywhere.
TEST(Inflate, SameResultsAsTheClassicDecoder) {
  // A fixed seed, so failures repeat.
  std::mt19937 random(20261212);
  std::vector<std::string> bases;
  for (const std::string &data : {TextLike(3000), Records(2000), Runs(5000) + Pattern(300), std::string("a")})
    for (int level : {1, 6, 9})
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) bases.push_back(ZlibDeflate(data, level, strategy));
  for (int i = 0; i < 150; i++) bases.push_back(RandomDynamicStream(random));
  bases.push_back(StoredBlock(Pattern(100), false) + FixedBlock({{'q', 0}, {200, 50}}));

  int compared = 0;
  // Counts every comparison and reports a mismatch with both results and digests. It returns false
  // so the caller can stop that line of tests.
  auto compare = [&](const std::string &stream, const char *what) {
    const ReferenceRun expected = ReferenceInflate(stream);
    const InflateRun run = InflateOne(stream);
    compared++;
    if (run.result == expected.result && run.output == expected.output) return true;
    ADD_FAILURE() << what << ": result " << run.result << " (classic " << expected.result << "), output "
                  << Digest(run.output) << " (classic " << Digest(expected.output) << "), stream of "
                  << stream.size() << " bytes";
    return false;
  };
  for (const std::string &base : bases) {
    // If the whole stream already differs, its cuts and damaged copies are not tried.
    if (!compare(base, "whole stream")) continue;
    // Streams over 400 bytes get about 200 evenly spaced cuts. Shorter ones get every cut.
    const size_t step = base.size() > 400 ? base.size() / 200 : 1;
    for (size_t cut = 0; cut < base.size(); cut += step)
      if (!compare(base.substr(0, cut), "cut stream")) break;
    for (int n = 0; n < 20; n++) {
      std::string damaged = base;
      if (damaged.empty()) break;
      // Each damaged copy has 1 to 3 single-bit flips.
      for (int flips = 1 + int(random() % 3); flips > 0; flips--)
        damaged[random() % damaged.size()] ^= char(1 << (random() % 8));
      if (!compare(damaged, "damaged stream")) break;
    }
  }
  for (int n = 0; n < 300; n++) {
    std::string bytes(1 + random() % 64, '\0');
    for (char &c : bytes) c = char(random());
    // Clears bits 1 and 2 and sets bit 2, so the first block's type field reads 2, a dynamic
    // block.
    bytes[0] = char((bytes[0] & ~6) | 4);  // mostly dynamic blocks
    compare(bytes, "random bytes");
  }
  // Makes sure the loops really ran a large number of comparisons.
  EXPECT_GT(compared, 10000);
}

// The raw DEFLATE data of the first entry of a ZIP file (empty when it was stored).
std::string FirstEntryData(const std::string &zip) {
  // Reads a little-endian 16-bit field of the ZIP local file header.
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(zip[at])) | uint32_t(uint8_t(zip[at + 1])) << 8; };
  // The compressed size at offset 18, read as two halves. This assumes the local header holds the
  // size.
  const uint32_t size = u16(18) | u16(20) << 16;
  // Method 8 is Deflate. Any other method gives an empty result.
  if (u16(8) != 8) return "";
  // The data starts after the 30-byte fixed header, the file name and the extra field.
  return zip.substr(30 + u16(26) + u16(28), size);
}

TEST(Inflate, SevenZipStreams) {
  ScratchFolder scratch;
  for (const auto &[name, data] : DataSets()) {
    // Skips the empty and one-byte sets.
    if (data.size() < 1000) continue;
    for (const char *level : {"-mx=5", "-mx=9"}) {
      SCOPED_TRACE(name + " " + level);
      const std::string file = scratch.root + "/" + name, zip = scratch.root + "/" + name + ".zip";
      WriteBytes(file, data);
      // Removing the old archive makes "7z a" build a new one rather than add to the last run's.
      std::remove(zip.c_str());
      const std::string command = "cd '" + scratch.root + "' && 7z a -tzip -mm=Deflate " + level + " '" + zip +
                                  "' '" + name + "' >/dev/null 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0);
      const std::string stream = FirstEntryData(ReadBytes(zip));
      if (stream.empty()) continue;  // 7-Zip stores what does not shrink
      const InflateRun run = InflateOne(stream);
      EXPECT_EQ(run.result, INFLATE_DONE);
      EXPECT_EQ(Digest(run.output), Digest(ZlibInflate(stream)));
      EXPECT_EQ(Digest(run.output), Digest(data));
    }
  }
}

}  // namespace
