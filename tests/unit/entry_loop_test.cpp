// The entry loop over whole runs: blocks of 64, refused entries, damaged directories,
// long and OEM names, and the answers of the replace prompt.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

#include "core/app_state.h"
#include "core/run_options.h"
#include "core/status.h"
#include "support/front_double.h"
#include "support/scratch.h"
#include "support/zip_builder.h"

namespace {

// Every case compares the front's lines whole, so this text must match character for character.
const std::string kDamaged = "! The archive either in unknown format or damaged";

TEST(EntryLoop, ReadsTheDirectoryInBlocksOf64AcceptedEntries) {
  // 130 accepted entries with refused ones in between: blocks of 64, 64 and 2, each block's
  // refusals logged in its central pass before its entries are extracted.
  ZipArchive archive;
  std::vector<std::string> expected, pending;
  int accepted = 0;
  // Refused entries go in at i = 7, 47, 87 and 127. Blocks close at the 64th and 128th accepted
  // entries (i = 63 and 127) and at the end. Refusals 7 and 47 fall in the first block, 87 and 127
  // in the second, and the last block (f128, f129) has none.
  for (int i = 0; i < 130; ++i) {
    if (i % 40 == 7) {
      ZipEntry refused = Stored("refused" + std::to_string(i) + ".bin", "x");
      refused.method = 6;
      archive.entries.push_back(refused);
      // A refusal goes to expected at once, ahead of the Extracting lines still pending for its
      // block. That is the order a central pass over the block produces.
      expected.push_back("! Unknown method in " + refused.name);
    }
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    archive.entries.push_back(Stored(name, "content " + std::to_string(i)));
    pending.push_back(std::string("Extracting ") + name);
    // Pending lines are flushed when a block closes: after every 64th accepted entry, and at i ==
    // 129 for the short last block of 2.
    if (++accepted % 64 == 0 || i == 129) {
      expected.insert(expected.end(), pending.begin(), pending.end());
      pending.clear();
    }
  }
  ScratchFolder scratch;
  // The four refusals alone make the run end with RUN_ERRORS, although every accepted entry is
  // extracted.
  EXPECT_EQ(RunOnBytes(scratch, BuildZip(archive)), RUN_ERRORS);
  EXPECT_EQ(g_front.lines, expected);
  const std::map<std::string, std::string> files = FilesIn(".");
  // Only the 130 accepted entries leave files; no refused name appears.
  ASSERT_EQ(files.size(), 130u);
  for (int i = 0; i < 130; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    EXPECT_EQ(files.at(name), "content " + std::to_string(i));
  }
}

// Each case is one whole run on an archive built fresh by its function. Status, lines and files
// are each compared whole.
struct RunCase {
  const char *name;
  std::function<ZipArchive()> archive;
  RunOutcome status;
  std::vector<std::string> lines;
  std::map<std::string, std::string> files;  // every file in the destination afterwards
};

const RunCase kRunCases[] = {
    // The end record's count and size must be the directory's: else nothing is extracted.
    {"zero entries announced, one in the directory",
     [] {
       ZipArchive a = Archive({Stored("a.txt", "A")});
       // A count of 0 disagrees with the one record in the directory, so the run gives only the
       // damage line and writes no file.
       a.entryCount = 0;
       return a;
     },
     RUN_ERRORS, {kDamaged}, {}},
    {"every entry refused",
     [] {
       // With both entries refused there is no Extracting line at all, only the two refusals, and
       // the folder stays empty.
       ZipArchive a = Archive({Stored("a.txt", "A"), Stored("b.txt", "B")});
       a.entries[0].method = 6;
       a.entries[1].method = 6;
       return a;
     },
     RUN_ERRORS, {"! Unknown method in a.txt", "! Unknown method in b.txt"}, {}},
    {"count larger than the directory",
     [] {
       ZipArchive a = Archive({Stored("a.txt", "A"), Stored("b.txt", "B")});
       // A count of 5 against 2 records is treated the same as a count of 0: damage line, nothing
       // extracted.
       a.entryCount = 5;
       return a;
     },
     RUN_ERRORS, {kDamaged}, {}},
    {"local-header offsets counted from the module start",
     [] {
       ZipArchive a = Archive({Stored("a.txt", PatternBytes(3000)), Stored("b.txt", "B")});
       // 100 bytes come before the archive, and the offsets include them. The expected lines show
       // one damage line, then both entries extracted whole, and the run still ends with
       // RUN_ERRORS.
       a.prefix = PatternBytes(100, 3);
       a.localOffsetsFromFileStart = true;
       return a;
     },
     RUN_ERRORS, {kDamaged, "Extracting a.txt", "Extracting b.txt"},
     {{"a.txt", Digest(PatternBytes(3000))}, {"b.txt", "B"}}},
    {"local header beyond the end of the file",
     [] {
       ZipArchive a = Archive({Stored("a.txt", "A"), Stored("b.txt", "B")});
       // The offset lies far past the end of this small archive. Only a.txt is skipped, with the
       // damage line, and b.txt still comes out.
       a.entries[0].localOffset = 0x70000;
       return a;
     },
     RUN_ERRORS, {kDamaged, "Extracting b.txt"}, {{"b.txt", "B"}}},
    {"local header offset pointing at no signature",
     [] {
       ZipArchive a = Archive({Stored("a.txt", "A"), Stored("b.txt", "B")});
       a.entries[0].localOffset = 1;
       return a;
     },
     RUN_ERRORS, {kDamaged, "Extracting b.txt"}, {{"b.txt", "B"}}},
    {"negative local header offset",
     [] {
       ZipArchive a = Archive({Stored("a.txt", "A"), Stored("b.txt", "B")});
       // Read as a signed 32-bit value, 0xFFFFFFF0 is -16. It is handled like the other bad
       // offsets, skipping only that entry.
       a.entries[0].localOffset = 0xFFFFFFF0;
       return a;
     },
     RUN_ERRORS, {kDamaged, "Extracting b.txt"}, {{"b.txt", "B"}}},
    {"folder entries",
     [] { return Archive({Stored("d/", ""), Stored("d/e/f.txt", "F")}); }, RUN_DONE,
     {"Extracting d/", "Extracting d/e/f.txt"}, {{"d/e/f.txt", "F"}}},
    {"data descriptor: sizes and CRC from the central directory",
     [] {
       ZipArchive a = Archive({Stored("a.txt", PatternBytes(20000)), Stored("b.txt", "B")});
       a.entries[0].dataDescriptor = true;
       return a;
     },
     RUN_DONE, {"Extracting a.txt", "Extracting b.txt"}, {{"a.txt", Digest(PatternBytes(20000))}, {"b.txt", "B"}}},
};

TEST(EntryLoop, RunOutcomes) {
  for (const RunCase &c : kRunCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    EXPECT_EQ(RunOnBytes(scratch, BuildZip(c.archive())), c.status);
    EXPECT_EQ(g_front.lines, c.lines);
    EXPECT_EQ(FilesIn("."), c.files);
  }
}

// flags is last and defaults to 0, so the rows that don't need it end at accepted.
struct AcceptCase {
  const char *name;
  uint16_t method;
  uint8_t versionNeeded, versionNeededHigh;
  bool accepted;
  uint16_t flags = 0;
};

// The rows show the rule: a versionNeeded up to 63 is accepted and 64 or more is refused, whatever
// versionNeededHigh holds. Note that 0x41 sets bit 0 as well as bit 6.
const AcceptCase kAcceptCases[] = {
    {"stored, version 2.0", 0, 20, 0, true},
    {"version 2.1", 0, 21, 0, true},
    {"version 4.2 with high byte 2", 0, 42, 2, true},
    {"version 4.5 (ZIP64) accepted", 0, 45, 0, true},
    {"version 6.3 (what LZMA asks for) accepted", 0, 63, 0, true},
    {"version 6.3 with high byte 3", 0, 63, 3, true},
    {"version 6.4 refused", 0, 64, 0, false},
    {"version 25.5 refused", 0, 255, 0, false},
    {"method 6 refused", 6, 20, 0, false},
    {"method 12 refused", 12, 20, 0, false},
    {"method 99 refused", 99, 20, 0, false},
    {"strong encryption (bit 6) refused", 0, 50, 0, false, 0x41},
    {"encrypted central directory (bit 13) refused", 0, 62, 0, false, 0x2000},
};

TEST(EntryLoop, RefusesUnknownMethodsAndVersions) {
  for (const AcceptCase &c : kAcceptCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    // good.txt follows x.txt in every row, so each row also shows that refusing x.txt does not
    // stop the run.
    ZipArchive archive = Archive({Stored("x.txt", "X"), Stored("good.txt", "G")});
    archive.entries[0].method = c.method;
    archive.entries[0].versionNeeded = c.versionNeeded;
    archive.entries[0].versionNeededHigh = c.versionNeededHigh;
    archive.entries[0].flags = c.flags;
    const RunOutcome status = RunOnBytes(scratch, BuildZip(archive));
    if (c.accepted) {
      EXPECT_EQ(status, RUN_DONE);
      EXPECT_EQ(g_front.lines, (std::vector<std::string>{"Extracting x.txt", "Extracting good.txt"}));
      EXPECT_EQ(FilesIn("."), (std::map<std::string, std::string>{{"x.txt", "X"}, {"good.txt", "G"}}));
    } else {
      EXPECT_EQ(status, RUN_ERRORS);
      // A refused entry gets its one line, no Extracting line and no file.
      EXPECT_EQ(g_front.lines, (std::vector<std::string>{"! Unknown method in x.txt", "Extracting good.txt"}));
      EXPECT_EQ(FilesIn("."), (std::map<std::string, std::string>{{"good.txt", "G"}}));
    }
  }
}

struct NameCase {
  const char *name;
  std::string stored;  // the name as the archive holds it
  uint8_t hostSystem, specVersion;
  std::string extracted;  // or, for a name too long, the name shown (cut to 259 characters)
  RunOutcome status;
  uint16_t flags = 0;
};

// 100 + 1 + 100 + 1 + 57 = 259 bytes, the longest name allowed, with no component over 100 bytes.
const std::string kLong = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(57, 'c');

std::string Repeat(const std::string &piece, int count) {
  std::string text;
  while (count-- > 0) text += piece;
  return text;
}

// 259 characters of two bytes each (the folders keep every component within Linux's 255 bytes).
const std::string kLongUtf8 = Repeat("\xC3\xA9", 100) + "/" + Repeat("\xC3\xA9", 100) + "/" + Repeat("\xC3\xA9", 57);
// The same shape built from single 0x82 bytes. The MS-DOS rows expect each of them to come out as
// one two-byte character of kLongUtf8.
const std::string kLongOem = std::string(100, '\x82') + "/" + std::string(100, '\x82') + "/" + std::string(57, '\x82');
const std::string kEmoji = "\xF0\x9F\x98\x80";
// 100 + 1 + 100 + 1 + 55 = 257 characters, plus an emoji counted as two, makes 259. A second emoji
// brings it to 261, and the name shown stops before that emoji rather than inside it.
const std::string kLongEmoji = Repeat("\xC3\xA9", 100) + "/" + Repeat("\xC3\xA9", 100) + "/" + Repeat("\xC3\xA9", 55) + kEmoji;

// The limit counts characters, not bytes. Hosts 0 and 6 convert OEM bytes; host 11 converts with
// spec version 50 and keeps the bytes with 20; host 3 keeps them; flag 0x0800 keeps them even on
// host 0.
const NameCase kNameCases[] = {
    {"259 bytes", kLong, 3, 20, kLong, RUN_DONE},
    {"260 bytes: too long, shown cut to 259", kLong + "d", 3, 20, kLong, RUN_ERRORS},
    {"300 bytes: too long, shown cut to 259", kLong + std::string(41, 'd'), 3, 20, kLong, RUN_ERRORS},
    {"260 OEM characters: too long", kLongOem + "\x82", 0, 20, kLongUtf8, RUN_ERRORS},
    {"MS-DOS host: OEM to UTF-8", "\x81" "ber.txt", 0, 20, "\xC3\xBC" "ber.txt", RUN_DONE},
    {"OS/2 host: OEM to UTF-8", "\x84" ".txt", 6, 20, "\xC3\xA4" ".txt", RUN_DONE},
    {"NTFS host with version 5.0: OEM", "\x82" "t\x82.txt", 11, 50, "\xC3\xA9" "t\xC3\xA9" ".txt", RUN_DONE},
    {"NTFS host with version 2.0: as stored", "\xC3\xA9" "t\xC3\xA9" ".txt", 11, 20,
     "\xC3\xA9" "t\xC3\xA9" ".txt", RUN_DONE},
    {"Unix host: as stored", "\xC3\xBC" "ber.txt", 3, 20, "\xC3\xBC" "ber.txt", RUN_DONE},
    {"bit 11 on an MS-DOS host: UTF-8, not OEM", "\xC3\xBC" "ber.txt", 0, 20, "\xC3\xBC" "ber.txt", RUN_DONE,
     0x0800},
    {"259 OEM characters: 518 bytes of UTF-8, whole", kLongOem, 0, 20, kLongUtf8, RUN_DONE},
    {"259 UTF-8 characters of two bytes: whole", kLongUtf8, 3, 20, kLongUtf8, RUN_DONE, 0x0800},
    {"260 UTF-8 characters: too long", kLongUtf8 + "\xC3\xA9", 3, 20, kLongUtf8, RUN_ERRORS, 0x0800},
    {"an emoji counts as two characters", kLongEmoji, 3, 20, kLongEmoji, RUN_DONE, 0x0800},
    {"too long: shown cut between two characters", kLongEmoji + kEmoji, 3, 20, kLongEmoji, RUN_ERRORS,
     0x0800},
};

TEST(EntryLoop, NamesAreBoundedAndConvertedByHostSystem) {
  for (const NameCase &c : kNameCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    ZipEntry entry = Stored(c.stored, "N");
    entry.hostSystem = c.hostSystem;
    entry.specVersion = c.specVersion;
    entry.flags = c.flags;
    EXPECT_EQ(RunOnBytes(scratch, BuildZip(Archive({entry}))), c.status);
    if (c.status == RUN_ERRORS) {  // too long: never cut into another name
      EXPECT_EQ(g_front.lines,
                (std::vector<std::string>{"Extracting " + c.extracted, "! Cannot create " + c.extracted}));
      // An empty tree means not even the folders of the name's leading components are left behind.
      EXPECT_EQ(ListTree("."), "");
    } else {
      EXPECT_EQ(g_front.lines, (std::vector<std::string>{"Extracting " + c.extracted}));
      EXPECT_EQ(FilesIn("."), (std::map<std::string, std::string>{{c.extracted, "N"}}));
    }
  }
}

struct ReplaceCase {
  const char *name;
  std::vector<ReplaceReply> replies;
  bool overwriteAll;
  size_t prompts;
  std::map<std::string, std::string> files;  // "<root>/" stands for the folder above the destination
  RunOutcome outcome;  // no row shows an error line
};

// a.txt and b.txt exist with "old" content; the archive holds a.txt "A1", b.txt "B1", c.txt "C1".
const ReplaceCase kReplaceCases[] = {
    {"yes", {{'Y', ""}, {'N', ""}}, false, 2, {{"a.txt", "A1"}, {"b.txt", "old"}, {"c.txt", "C1"}}, RUN_DONE},
    {"no", {{'N', ""}, {'N', ""}}, false, 2, {{"a.txt", "old"}, {"b.txt", "old"}, {"c.txt", "C1"}}, RUN_DONE},
    {"yes to all", {{'A', ""}}, false, 1, {{"a.txt", "A1"}, {"b.txt", "B1"}, {"c.txt", "C1"}}, RUN_DONE},
    {"no to all", {{'L', ""}}, false, 1, {{"a.txt", "old"}, {"b.txt", "old"}, {"c.txt", "C1"}}, RUN_DONE},
    {"overwrite flag of the script", {}, true, 0, {{"a.txt", "A1"}, {"b.txt", "B1"}, {"c.txt", "C1"}}, RUN_DONE},
    {"rename", {{'R', "renamed.txt"}, {'N', ""}}, false, 2,
     {{"a.txt", "old"}, {"b.txt", "old"}, {"c.txt", "C1"}, {"renamed.txt", "A1"}}, RUN_DONE},
    {"rename to a name with a line feed", {{'R', "renamed.txt\n"}, {'N', ""}}, false, 2,
     {{"a.txt", "old"}, {"b.txt", "old"}, {"c.txt", "C1"}, {"renamed.txt", "A1"}}, RUN_DONE},
    {"rename to an existing name asks again", {{'R', "b.txt"}, {'Y', ""}, {'N', ""}}, false, 3,
     {{"a.txt", "old"}, {"b.txt", "A1"}, {"c.txt", "C1"}}, RUN_DONE},
    {"rename to a name longer than 259 characters asks again",
     {{'R', "n/" + std::string(258, 'x')}, {'R', "renamed.txt"}, {'N', ""}}, false, 3,
     {{"a.txt", "old"}, {"b.txt", "old"}, {"c.txt", "C1"}, {"renamed.txt", "A1"}}, RUN_DONE},
    {"rename into a new folder", {{'R', "sub\\new.txt"}, {'N', ""}}, false, 2,
     {{"a.txt", "old"}, {"b.txt", "old"}, {"c.txt", "C1"}, {"sub/new.txt", "A1"}}, RUN_DONE},
    {"rename to an absolute name", {{'R', "<root>/outside.txt"}, {'N', ""}}, false, 2,
     {{"a.txt", "old"}, {"b.txt", "old"}, {"c.txt", "C1"}, {"<root>/outside.txt", "A1"}}, RUN_DONE},
    {"cancel", {{'C', ""}}, false, 1, {{"a.txt", "old"}, {"b.txt", "old"}}, RUN_STOPPED},
};

TEST(EntryLoop, ReplacePromptAnswers) {
  for (const ReplaceCase &c : kReplaceCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    // Only a.txt and b.txt exist beforehand, so c.txt is written without a prompt and never counts
    // toward prompts. After 'C' on a.txt nothing more is extracted, so c.txt is absent in that
    // row.
    WriteBytes("a.txt", "old");
    WriteBytes("b.txt", "old");
    ZipArchive archive = Archive({Stored("a.txt", "A1"), Stored("b.txt", "B1"), Stored("c.txt", "C1")});
    // The prompt's newTime is expected to hold dosDate in the high 16 bits and dosTime in the low
    // 16: 0x5A6B and 0x7C8D give 0x5A6B7C8D.
    archive.entries[0].dosDate = 0x5A6B;
    archive.entries[0].dosTime = 0x7C8D;
    g_app.replaceWithoutPrompt = c.overwriteAll;
    for (ReplaceReply reply : c.replies) {
      // Only the six characters "<root>" are replaced, so the slash stays: "<root>/outside.txt"
      // becomes scratch.root + "/outside.txt", a path outside the destination.
      if (reply.newName.compare(0, 7, "<root>/") == 0) reply.newName.replace(0, 6, scratch.root);
      g_front.replaceReplies.push_back(reply);
    }
    const RunOutcome status = RunOnBytes(scratch, BuildZip(archive));
    EXPECT_EQ(status, c.outcome);
    // No row produces an error line, including those that rename or cancel.
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
    ASSERT_EQ(g_front.replacePrompts.size(), c.prompts);
    if (c.prompts) {
      EXPECT_EQ(g_front.replacePrompts[0].name, "a.txt");
      // newSize is the incoming entry's size: "A1" is 2 bytes.
      EXPECT_EQ(g_front.replacePrompts[0].newSize, 2u);
      EXPECT_EQ(g_front.replacePrompts[0].newTime, 0x5A6B7C8Du);
    }
    std::map<std::string, std::string> expected;
    for (const auto &file : c.files) {
      // A file outside the destination is read from its full path, since FilesIn(".") sees only
      // the destination. All other rows build the map FilesIn must equal.
      if (file.first.compare(0, 7, "<root>/") == 0) {
        EXPECT_EQ(ReadBytes(scratch.root + file.first.substr(6)), file.second);
      }
      else
        expected.insert(file);
    }
    EXPECT_EQ(FilesIn("."), expected);
  }
}

TEST(EntryLoop, ReplacePromptGetsSizesBeyond4GBWhole) {
  // The headers say 0xFFFFFFFF and their ZIP64 field 5 GB; No skips the entry before a
  // byte of it is read.
  const uint64_t fiveGB = 5ull << 30;
  ScratchFolder scratch;
  WriteBytes("big.bin", "old");
  ZipEntry big = Stored("big.bin", "x");
  // The four header bytes announce eight bytes of data, which the loop fills with fiveGB lowest
  // byte first: 00 00 00 40 01 00 00 00.
  big.extra = std::string("\x01\x00\x08\x00", 4);
  for (int i = 0; i < 8; ++i) big.extra += char((fiveGB >> (8 * i)) & 0xFF);
  std::string bytes = BuildZip(Archive({big}));
  // find returns the first match of each signature. The local header comes first in the built
  // bytes, and only central is checked against npos.
  const size_t local = bytes.find("PK\x03\x04"), central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  bytes.replace(local + 22, 4, "\xFF\xFF\xFF\xFF");  // the uncompressed sizes
  bytes.replace(central + 24, 4, "\xFF\xFF\xFF\xFF");
  g_front.replaceReplies = {{'N', ""}};
  // The stored data is just "x". Answering No means the run never tries to read the 5 GB the
  // headers claim.
  RunOnBytes(scratch, bytes);
  ASSERT_EQ(g_front.replacePrompts.size(), 1u);
  EXPECT_EQ(g_front.replacePrompts[0].newSize, fiveGB);
  EXPECT_EQ(FilesIn("."), (std::map<std::string, std::string>{{"big.bin", "old"}}));
}

TEST(EntryLoop, LinkEntriesGoToTheFrontThatMakesLinksElseBecomeFiles) {
  // Entries made on Unix with the link type in their mode; "far" climbs out of the destination.
  auto link = [](const std::string &name, const std::string &target) {
    ZipEntry entry = Stored(name, target);
    // The Unix mode sits in the high 16 bits of the external attributes; the low 16 stay 0.
    entry.externalAttributes = 0120777u << 16;
    return entry;
  };
  const ZipArchive archive = Archive({link("near", "sub/a.txt"), link("far", "../a.txt")});
  {
    ScratchFolder scratch;  // the Windows program: no links, small files as before
    EXPECT_EQ(RunOnBytes(scratch, BuildZip(archive)), RUN_DONE);
    // Without makeLink, each link entry becomes a file holding its target text. Even "far" is
    // written this way, since as a plain file it stays inside the destination.
    EXPECT_EQ(FilesIn("."), (std::map<std::string, std::string>{{"near", "sub/a.txt"}, {"far", "../a.txt"}}));
  }
  // Static storage lets the captureless lambda below use made. It is cleared first so that a
  // repeat of the test starts empty.
  static std::vector<std::pair<std::string, std::string>> made;
  made.clear();
  ScratchFolder scratch;
  g_runOptions.makeLink = [](const char *target, const char *path) {
    // Each pair is stored path first, then target, matching the order of the expected list below.
    made.emplace_back(path, target);
    return 0;
  };
  // Refusing "far" as unsafe is what makes the run RUN_ERRORS. "near" goes to makeLink, and
  // neither entry leaves a plain file.
  EXPECT_EQ(RunOnBytes(scratch, BuildZip(archive)), RUN_ERRORS);
  EXPECT_EQ(made, (std::vector<std::pair<std::string, std::string>>{{"near", "sub/a.txt"}}));
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{"! Unsafe name far: not extracted"});
  EXPECT_TRUE(FilesIn(".").empty());
}

TEST(EntryLoop, ReplacePromptThatCannotBeShownSkipsTheEntry) {
  ScratchFolder scratch;
  WriteBytes("a.txt", "old");
  // No replies are queued for the prompt. The expected lines show a.txt skipped with a Cannot
  // create line and its old content kept, while c.txt is still extracted.
  const RunOutcome status =
      RunOnBytes(scratch, BuildZip(Archive({Stored("a.txt", "A1"), Stored("c.txt", "C1")})));
  EXPECT_EQ(status, RUN_ERRORS);
  EXPECT_EQ(g_front.lines,
            (std::vector<std::string>{"Extracting a.txt", "! Cannot create a.txt", "Extracting c.txt"}));
  EXPECT_EQ(FilesIn("."), (std::map<std::string, std::string>{{"a.txt", "old"}, {"c.txt", "C1"}}));
}

TEST(EntryLoop, EmptyRenameIsNotTakenAsAName) {
  ScratchFolder scratch;
  WriteBytes("a.txt", "old");
  // An empty name and a lone line feed are each rejected, and the prompt comes back. An N answer
  // then skips a.txt.
  g_front.replaceReplies = {{'R', ""}, {'R', "\n"}, {'N', ""}, {'N', ""}, {'N', ""}};
  RunOnBytes(scratch, BuildZip(Archive({Stored("a.txt", "A1"), Stored("c.txt", "C1")})));
  EXPECT_EQ(FilesIn("."), (std::map<std::string, std::string>{{"a.txt", "old"}, {"c.txt", "C1"}}));
}

TEST(EntryLoop, YesToAllLastsOneRunOnly) {
  ScratchFolder scratch;
  WriteBytes("a.txt", "old");
  WriteBytes("b.txt", "old");
  const std::string zip = BuildZip(Archive({Stored("a.txt", "A1"), Stored("b.txt", "B1")}));
  g_front.replaceReplies = {{'A', ""}};
  // The 'A' on a.txt also covers b.txt, so this run prompts once. It leaves both files present for
  // the second run.
  RunOnBytes(scratch, zip);
  EXPECT_EQ(g_front.replacePrompts.size(), 1u);
  g_front.replaceReplies = {{'N', ""}, {'N', ""}};
  RunOnBytes(scratch, zip);
  // replacePrompts still holds the first run's prompt, so 3 means the second run asked about both
  // a.txt and b.txt again.
  EXPECT_EQ(g_front.replacePrompts.size(), 3u);
}

struct UnsafeCase {
  const char *name;
  std::string stored;  // "<root>" stands for the folder above the destination
};

// The rows cover ".." as a whole component at the start, middle or end, with either separator or a
// mix. They also cover names rooted by a slash or backslash, and a drive letter with or without a
// separator after it.
const UnsafeCase kUnsafeCases[] = {
    {"parent component", "../evil.txt"},
    {"parent component inside", "a/../../evil.txt"},
    {"parent component last", "a/b/.."},
    {"parent folder entry", "a/../../evil/"},
    {"parent component with backslashes", "..\\evil.txt"},
    {"parent component inside, backslashes", "a\\..\\..\\evil.txt"},
    {"mixed separators", "a/..\\..\\evil.txt"},
    {"leading slash", "<root>/evil.txt"},
    {"leading backslash", "\\evil.txt"},
    {"drive prefix", "C:evil.txt"},
    {"drive prefix and slash", "C:/evil.txt"},
    {"drive prefix and backslash", "c:\\evil.txt"},
};

TEST(EntryLoop, UnsafeNamesAreRefusedAndTheRunGoesOn) {
  for (const UnsafeCase &c : kUnsafeCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    std::string stored = c.stored;
    // The placeholder becomes the absolute scratch root, giving a name with a leading slash that
    // points outside the destination.
    if (stored.compare(0, 6, "<root>") == 0) stored.replace(0, 6, scratch.root);
    const RunOutcome status = RunOnBytes(scratch, BuildZip(Archive({Stored(stored, "evil"), Stored("good.txt", "G")})));
    EXPECT_EQ(status, RUN_ERRORS);
    // The name is reported exactly as stored.
    EXPECT_EQ(ErrorLines(), (std::vector<std::string>{"! Unsafe name " + stored + ": not extracted"}));
    EXPECT_EQ(g_front.lines.back(), "Extracting good.txt");
    EXPECT_EQ(FilesIn("."), (std::map<std::string, std::string>{{"good.txt", "G"}}));
    // Listing the whole scratch root shows that nothing was written beside the archive and the
    // destination, even by names that climb out.
    EXPECT_EQ(ListTree(scratch.root), "a.zip\nout/\nout/good.txt\n");
  }
}

struct BadUtf8Case {
  const char *name;
  std::string stored;
  std::string shown;  // each byte that starts no UTF-8 sequence shown as '?'
};

// Each would pass a lax decoder: an overlong slash, for one, is a separator to some.
const BadUtf8Case kBadUtf8Cases[] = {
    {"overlong slash", "a\xC0\xAF" "b.txt", "a??b.txt"},
    {"overlong three-byte form", "\xE0\x80\xAF" "b.txt", "???b.txt"},
    {"surrogate half", "\xED\xA0\x80" ".txt", "???.txt"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80" ".txt", "????.txt"},
    {"sequence cut by the next character", "\xE2\x82" ".txt", "??.txt"},
    {"sequence cut by the end", "a.txt\xF0\x9F\x98", "a.txt???"},
    {"lone continuation byte", "\x80" "a.txt", "?a.txt"},
};

TEST(EntryLoop, NamesFlaggedUtf8MustBeWellFormed) {
  for (const BadUtf8Case &c : kBadUtf8Cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    ZipEntry bad = Stored(c.stored, "evil");
    bad.flags = 0x0800;
    // Flag 0x0800 marks the name as UTF-8, so it is checked rather than converted. A malformed
    // name is refused, not repaired.
    const RunOutcome status = RunOnBytes(scratch, BuildZip(Archive({bad, Stored("good.txt", "G")})));
    EXPECT_EQ(status, RUN_ERRORS);
    EXPECT_EQ(ErrorLines(), (std::vector<std::string>{"! Unsafe name " + c.shown + ": not extracted"}));
    EXPECT_EQ(FilesIn("."), (std::map<std::string, std::string>{{"good.txt", "G"}}));
  }
}

TEST(EntryLoop, NamesThatOnlyLookUnsafeAreExtracted) {
  ScratchFolder scratch;
  // ".." and ":" appear here only inside a component. "a..b.txt" and "..c" are not the component
  // "..", and the colon in "ef:g.txt" does not follow a single leading letter the way it does in
  // "C:evil.txt".
  const RunOutcome status = RunOnBytes(
      scratch, BuildZip(Archive({Stored("a..b.txt", "1"), Stored("..c/d..", "2"), Stored("ef:g.txt", "3")})));
  EXPECT_EQ(status, RUN_DONE);
  EXPECT_EQ(FilesIn("."),
            (std::map<std::string, std::string>{{"a..b.txt", "1"}, {"..c/d..", "2"}, {"ef:g.txt", "3"}}));
}

}  // namespace
