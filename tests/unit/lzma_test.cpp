// LZMA entries (method 14) through whole runs: streams made by liblzma with every kind of
// properties, with and without the end marker, then damaged in every way the decoder must
// catch. Each damaged entry keeps nothing and the run goes on to the next entry.
#include <gtest/gtest.h>
#include <lzma.h>

#include <functional>
#include <map>

#include "core/status.h"
#include "support/front_double.h"
#include "support/scratch.h"
#include "support/zip_builder.h"

namespace {

using Files = std::map<std::string, std::string>;

const std::string kDamaged = "! The archive either in unknown format or damaged";

struct LzmaOptions {
  uint32_t lc = 3, lp = 0, pb = 2;
  uint32_t dictionary = 1u << 20;
  bool endMarker = true;
};

// The raw LZMA stream of data as liblzma writes it: with the end marker (LZMA1), or without
// it (LZMA1EXT, the size known to the reader).
std::string RawLzma(const std::string &data, const LzmaOptions &o) {
  lzma_options_lzma options;
  EXPECT_FALSE(lzma_lzma_preset(&options, 6));
  options.lc = o.lc;
  options.lp = o.lp;
  options.pb = o.pb;
  options.dict_size = o.dictionary;
  options.ext_flags = o.endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_set_ext_size(options, data.size());
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string out(data.size() + data.size() / 2 + 4096, '\0');
  size_t written = 0;
  const lzma_ret ret = lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t *>(data.data()),
                                              data.size(), reinterpret_cast<uint8_t *>(&out[0]), &written,
                                              out.size());
  EXPECT_EQ(ret, LZMA_OK);
  out.resize(written);
  return out;
}

// The entry's data: the 4-byte header (LZMA SDK version 16.04, 5 property bytes), the
// properties, the stream.
std::string LzmaHeader(uint8_t propertiesByte, uint32_t dictionary, uint16_t propertiesSize = 5) {
  std::string h = {char(16), char(4), char(propertiesSize & 0xFF), char(propertiesSize >> 8), char(propertiesByte)};
  for (int i = 0; i < 4; i++) h.push_back(char((dictionary >> (8 * i)) & 0xFF));
  return h;
}

ZipEntry LzmaEntry(const std::string &name, const std::string &data, const LzmaOptions &o = {}) {
  ZipEntry entry;
  entry.name = name;
  entry.method = 14;
  entry.versionNeeded = 63;
  entry.flags = o.endMarker ? 0x02 : 0;
  entry.uncompressed = data;
  entry.data = LzmaHeader(uint8_t((o.pb * 5 + o.lp) * 9 + o.lc), o.dictionary) + RawLzma(data, o);
  return entry;
}

// Text with long repeats far apart, so that matches reach back across the dictionary.
std::string Repetitive(size_t count) {
  std::string text;
  for (size_t i = 0; text.size() < count; i++) text += "line " + std::to_string(i % 997) + " of the text\n";
  text.resize(count);
  return text;
}

// Runs with periods of one to seven bytes (zeros, "ab", "abc"...), each long, between
// incompressible bytes: the copies that repeat a short period.
std::string ShortPeriods() {
  std::string data;
  for (size_t period = 1; period <= 7; period++) {
    data += PatternBytes(300, uint32_t(period));
    const std::string unit = period == 1 ? std::string(1, '\0') : std::string("abcdefg").substr(0, period);
    for (size_t i = 0; i < 5000 / period; i++) data += unit;
  }
  return data;
}

// Incompressible blocks of the dictionary's size, repeated: matches that reach back the whole
// dictionary, their source wrapping its end.
std::string WholeDictionaryRepeats(size_t dictionary) {
  const std::string block = PatternBytes(dictionary);
  std::string data;
  for (int i = 0; i < 6; i++) data += block;
  return data + PatternBytes(100, 9);
}

struct GoodCase {
  const char *name;
  std::string data;
  LzmaOptions options;
};

const GoodCase kGoodCases[] = {
    {"3/0/2 with end marker", Repetitive(100000), {}},
    {"3/0/2 without end marker", Repetitive(100000), {3, 0, 2, 1u << 20, false}},
    {"lc 0, lp 2, pb 0", Repetitive(70000), {0, 2, 0, 1u << 16, true}},
    {"lc 4, lp 0, pb 4", Repetitive(70000), {4, 0, 4, 1u << 16, false}},
    {"lc 1, lp 3, pb 1", PatternBytes(30000), {1, 3, 1, 1u << 16, true}},
    {"empty, with end marker", "", {}},
    {"empty, without end marker", "", {3, 0, 2, 1u << 20, false}},
    {"one byte", "x", {}},
    // The dictionary (4 KB, the least) wraps many times; the output window with it.
    {"2 MB through a 4 KB dictionary", Repetitive(2 << 20) + PatternBytes(5000), {3, 0, 2, 4096, true}},
    {"2 MB through a 64 KB dictionary, no marker", Repetitive(2 << 20), {3, 0, 2, 1u << 16, false}},
    {"short periods", ShortPeriods(), {}},
    {"short periods through a 4 KB dictionary, no marker", ShortPeriods(), {3, 0, 2, 4096, false}},
    {"matches the whole 4 KB dictionary back", WholeDictionaryRepeats(4096), {3, 0, 2, 4096, true}},
};

TEST(Lzma, DecodesEveryPropertyAndEnding) {
  for (const GoodCase &c : kGoodCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    ZipArchive archive = Archive({LzmaEntry("f.bin", c.data, c.options), Stored("after.txt", "after")});
    EXPECT_EQ(RunOnBytes(scratch, BuildZip(archive)), RUN_DONE);
    EXPECT_EQ(g_front.lines, (std::vector<std::string>{"Extracting f.bin", "Extracting after.txt"}));
    EXPECT_EQ(FilesIn("."), (Files{{"f.bin", Digest(c.data)}, {"after.txt", "after"}}));
  }
}

// Where the stream (after the 9 header bytes) is changed.
ZipEntry WithStream(ZipEntry entry, const std::function<void(std::string &)> &change) {
  std::string stream = entry.data.substr(9);
  change(stream);
  entry.data = entry.data.substr(0, 9) + stream;
  return entry;
}

struct DamageCase {
  const char *name;
  std::function<ZipEntry()> entry;
};

const std::string kText = Repetitive(50000);
const LzmaOptions kNoMarker = {3, 0, 2, 1u << 20, false};

const DamageCase kDamageCases[] = {
    {"stream cut in half", [] { return WithStream(LzmaEntry("f.bin", kText), [](std::string &s) { s.resize(s.size() / 2); }); }},
    {"stream cut before its end marker",
     [] { return WithStream(LzmaEntry("f.bin", kText), [](std::string &s) { s.resize(s.size() - 3); }); }},
    {"stream without marker cut",
     [] { return WithStream(LzmaEntry("f.bin", kText, kNoMarker), [](std::string &s) { s.resize(s.size() - 8); }); }},
    {"no stream at all", [] { ZipEntry e = LzmaEntry("f.bin", kText); e.data.resize(9); return e; }},
    {"header cut", [] { ZipEntry e = LzmaEntry("f.bin", kText); e.data.resize(6); return e; }},
    {"properties size 4", [] { ZipEntry e = LzmaEntry("f.bin", kText); e.data[2] = 4; return e; }},
    {"properties size 6", [] { ZipEntry e = LzmaEntry("f.bin", kText); e.data[2] = 6; return e; }},
    {"properties size 261", [] { ZipEntry e = LzmaEntry("f.bin", kText); e.data[3] = 1; return e; }},
    {"properties byte 225: lc above 8", [] { ZipEntry e = LzmaEntry("f.bin", kText); e.data[4] = char(225); return e; }},
    {"properties byte 255", [] { ZipEntry e = LzmaEntry("f.bin", kText); e.data[4] = char(255); return e; }},
    {"stream's first byte not 0", [] { return WithStream(LzmaEntry("f.bin", kText), [](std::string &s) { s[0] = 1; }); }},
    {"makes more than declared (end marker)",
     [] { ZipEntry e = LzmaEntry("f.bin", kText); e.uncompressed.resize(kText.size() - 1); return e; }},
    {"makes more than declared by far (end marker)",
     [] { ZipEntry e = LzmaEntry("f.bin", kText); e.uncompressed.resize(100); return e; }},
    {"end marker before the declared size",
     [] { ZipEntry e = LzmaEntry("f.bin", kText); e.uncompressed += "more"; return e; }},
    {"no marker, declared larger than the stream",
     [] { ZipEntry e = LzmaEntry("f.bin", kText, kNoMarker); e.uncompressed += std::string(5000, 'x'); return e; }},
    {"end marker flag on a stream without one",
     [] { ZipEntry e = LzmaEntry("f.bin", kText, kNoMarker); e.flags = 0x02; return e; }},
};

// Every entry's run: the damaged line, nothing of it kept, the next entry extracted.
void ExpectDamaged(const ZipEntry &entry) {
  ScratchFolder scratch;
  EXPECT_EQ(RunOnBytes(scratch, BuildZip(Archive({entry, Stored("after.txt", "after")}))), RUN_ERRORS);
  EXPECT_EQ(g_front.lines,
            (std::vector<std::string>{"Extracting f.bin", "! f.bin", kDamaged, "Extracting after.txt"}));
  EXPECT_EQ(FilesIn("."), (Files{{"after.txt", "after"}}));
}

TEST(Lzma, DamagedEntriesKeepNothing) {
  for (const DamageCase &c : kDamageCases) {
    SCOPED_TRACE(c.name);
    ExpectDamaged(c.entry());
  }
}

// A flipped bit anywhere in the stream is caught: by the decoder, by the size, or by the CRC.
TEST(Lzma, BitFlipsKeepNothing) {
  const std::string text = Repetitive(20000) + PatternBytes(2000);
  for (bool marker : {true, false}) {
    const ZipEntry good = LzmaEntry("f.bin", text, {3, 0, 2, 1u << 16, marker});
    for (size_t at = 9; at < good.data.size(); at += 1 + good.data.size() / 37) {
      for (int bit : {0, 3, 7}) {
        SCOPED_TRACE(std::string(marker ? "marker" : "no marker") + ", byte " + std::to_string(at) + " bit " +
                     std::to_string(bit));
        ZipEntry entry = good;
        entry.data[at] = char(entry.data[at] ^ (1 << bit));
        ScratchFolder scratch;
        EXPECT_EQ(RunOnBytes(scratch, BuildZip(Archive({entry, Stored("after.txt", "after")}))), RUN_ERRORS);
        ASSERT_GE(g_front.lines.size(), 2u);
        EXPECT_EQ(g_front.lines.front(), "Extracting f.bin");
        EXPECT_EQ(g_front.lines.back(), "Extracting after.txt");
        EXPECT_EQ(FilesIn("."), (Files{{"after.txt", "after"}}));
      }
    }
  }
}

// Trailing bytes after the stream are ignored, as inflate ignores those after its last block.
TEST(Lzma, BytesAfterTheStreamAreIgnored) {
  for (bool marker : {true, false}) {
    SCOPED_TRACE(marker ? "marker" : "no marker");
    ScratchFolder scratch;
    ZipEntry entry = LzmaEntry("f.bin", kText, {3, 0, 2, 1u << 20, marker});
    entry.data += "trailing bytes";
    EXPECT_EQ(RunOnBytes(scratch, BuildZip(Archive({entry}))), RUN_DONE);
    EXPECT_EQ(FilesIn("."), (Files{{"f.bin", Digest(kText)}}));
  }
}

TEST(Lzma, StopEndsTheEntryAndKeepsNothing) {
  ScratchFolder scratch;
  g_front.stopAtPump = 3;
  const std::string text = Repetitive(1 << 20);
  EXPECT_EQ(RunOnBytes(scratch, BuildZip(Archive({LzmaEntry("f.bin", text), Stored("after.txt", "after")}))),
            RUN_STOPPED);
  EXPECT_EQ(g_front.lines, (std::vector<std::string>{"Extracting f.bin"}));
  EXPECT_EQ(FilesIn("."), Files{});
}

}  // namespace
