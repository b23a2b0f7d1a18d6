// Entry names to output paths: folders made on the way, folder entries, edited names with a root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/app_state.h"
#include "engine/run.h"
#include "output/path_map.h"
#include "support/front_double.h"
#include "support/scratch.h"

namespace {

// Maps name as the archive's (or, edited, as a Rename answer) in the run just reset.
PathPlan MapName(const std::string &name, int edited) {
  // Writes into entry.renamed when edited is set, else into entry.name, because the mapper reads
  // the buffer that matches the flag; snprintf cuts anything past ENTRY_NAME_SIZE - 1 bytes, which
  // is why the table test asserts each name fits before it maps.
  CurrentEntry &entry = g_run.entry;
  std::snprintf(edited ? entry.renamed : entry.name, ENTRY_NAME_SIZE, "%s", name.c_str());
  // MapEntryPath takes the run's folder state and output settings and fills entry.path; the edited
  // flag makes it treat the name as a Rename answer, which, as the table shows, may carry an
  // absolute root where an archive name may not.
  return MapEntryPath(&entry, &g_run.folders, &g_run.output, edited);
}

// One table row: the tree laid out first, the name and its edited flag, then the expected plan,
// the path left in entry.path, the exact front lines and the destination's tree afterwards.
struct MapCase {
  const char *name;
  std::vector<std::string> folders;  // made before the mapping
  std::vector<std::string> files;    // made before the mapping
  std::string entry;                 // "<root>" stands for the folder above the destination
  // 1 maps the name as a Rename answer, 0 as the archive's own name.
  int edited;
  PathPlan result;
  // Expected entry.path, compared only when the plan is not PATH_REFUSED; a leading "<root>" is
  // replaced as in entry.
  std::string output;
  // Every line the front recorded, in order; an empty list means the mapping printed nothing at
  // all.
  std::vector<std::string> lines;
  std::string tree;  // the destination afterwards
};

// In the tree column folders end in a slash and files do not, one per line: "a/\na/b/\n" is two
// folders, and the refused row with a file "a" leaves just "a\n". Refused rows must also leave no
// folder behind, so the climb after a backslash makes no "a/".
const MapCase kMapCases[] = {
    {"new folders on the way", {}, {}, "a/b/c.txt", 0, PATH_FILE, "a/b/c.txt", {}, "a/\na/b/\n"},
    {"plain file name", {}, {}, "f.txt", 0, PATH_FILE, "f.txt", {}, ""},
    {"folder entry, one folder made", {"a"}, {}, "a/b/", 0, PATH_FOLDER_MADE, "a/b/", {}, "a/\na/b/\n"},
    {"folder entry, all present", {"a", "a/b"}, {}, "a/b/", 0, PATH_PASSED_OVER, "a/b/", {}, "a/\na/b/\n"},
    {"a component is a file", {}, {"a"}, "a/b/c.txt", 0, PATH_REFUSED, "",
     {"! Cannot create folder a: " + std::string(strerror(EEXIST))}, "a\n"},
    {"backslash from the archive separates too", {}, {}, "x\\y.txt", 0, PATH_FILE, "x/y.txt", {}, "x/\n"},
    {"backslash folders are made", {}, {}, "a\\b\\c.txt", 0, PATH_FILE, "a/b/c.txt", {}, "a/\na/b/\n"},
    {"mixed separators, backslash folder entry", {}, {}, "a/b\\", 0, PATH_FOLDER_MADE, "a/b/", {},
     "a/\na/b/\n"},
    {"dot and empty components dropped", {}, {}, "./a/.//b/./c.txt", 0, PATH_FILE, "a/b/c.txt", {},
     "a/\na/b/\n"},
    {"dot as the last component of a file", {}, {}, "a/.", 0, PATH_FILE, "a", {}, ""},
    {"only dots: a folder entry names the destination", {}, {}, "./.\\", 0, PATH_PASSED_OVER, "", {}, ""},
    {"only a dot: no file name", {}, {}, ".", 0, PATH_REFUSED, "", {"! Unsafe name .: not extracted"}, ""},
    {"climb after a backslash", {}, {}, "a\\..\\x.txt", 0, PATH_REFUSED, "",
     {"! Unsafe name a\\..\\x.txt: not extracted"}, ""},
    {"backslash root", {}, {}, "\\x.txt", 0, PATH_REFUSED, "", {"! Unsafe name \\x.txt: not extracted"}, ""},
    {"drive", {}, {}, "c:x.txt", 0, PATH_REFUSED, "", {"! Unsafe name c:x.txt: not extracted"}, ""},
    {"right-to-left override", {}, {}, "invoice\u202etxt.sh", 0, PATH_REFUSED, "",
     {"! Unsafe name invoice\u202etxt.sh: not extracted"}, ""},
    {"byte order mark", {}, {}, "\ufeffa.txt", 0, PATH_REFUSED, "", {"! Unsafe name \ufeffa.txt: not extracted"}, ""},
    {"left-to-right isolate", {}, {}, "a\u2066b.txt", 0, PATH_REFUSED, "",
     {"! Unsafe name a\u2066b.txt: not extracted"}, ""},
    {"zero-width space makes a folder that reads as a climb", {}, {}, "a\u200b/..\u200b/x.txt", 0, PATH_REFUSED, "",
     {"! Unsafe name a\u200b/..\u200b/x.txt: not extracted"}, ""},
    {"zero-width joiner", {}, {}, "a\u200db.txt", 0, PATH_REFUSED, "", {"! Unsafe name a\u200db.txt: not extracted"}, ""},
    {"word joiner", {}, {}, "sub/\u2060.txt", 0, PATH_REFUSED, "", {"! Unsafe name sub/\u2060.txt: not extracted"}, ""},
    {"soft hyphen", {}, {}, "pay\u00adpal.txt", 0, PATH_REFUSED, "", {"! Unsafe name pay\u00adpal.txt: not extracted"}, ""},
    {"Arabic number sign", {}, {}, "\u0600x", 0, PATH_REFUSED, "", {"! Unsafe name \u0600x: not extracted"}, ""},
    {"tag character beyond the BMP", {}, {}, "a\U000e0041.txt", 0, PATH_REFUSED, "",
     {"! Unsafe name a\U000e0041.txt: not extracted"}, ""},
    {"Egyptian format control", {}, {}, "a\U0001343f", 0, PATH_REFUSED, "", {"! Unsafe name a\U0001343f: not extracted"}, ""},
    {"letters beside format characters stay", {}, {}, "\u00ac\u05ff\u200a\u2065\U000e0080.txt", 0, PATH_FILE,
     "\u00ac\u05ff\u200a\u2065\U000e0080.txt", {}, ""},
    {"other punctuation stays", {}, {}, "a\u2010b\u2070.txt", 0, PATH_FILE, "a\u2010b\u2070.txt", {}, ""},
    {"component too long for the system", {}, {}, "sub/" + std::string(300, 'n') + ".txt", 0, PATH_REFUSED, "",
     {"! Cannot create sub/" + std::string(300, 'n') + ".txt: " + strerror(ENAMETOOLONG)}, ""},
    {"Windows names are held here", {}, {}, "sub/aux.c", 0, PATH_FILE, "sub/aux.c", {}, "sub/\n"},
    {"empty name", {}, {}, "", 0, PATH_REFUSED, "", {"! File \"\" header broken"}, ""},
    {"escape sequence", {}, {}, "a\x1b[2Kb.txt", 0, PATH_REFUSED, "", {"! Unsafe name a\x1b[2Kb.txt: not extracted"}, ""},
    {"carriage return in a folder", {}, {}, "x\r/f.txt", 0, PATH_REFUSED, "", {"! Unsafe name x\r/f.txt: not extracted"}, ""},
    {"newline", {}, {}, "f\n! fake.txt", 0, PATH_REFUSED, "", {"! Unsafe name f\n! fake.txt: not extracted"}, ""},
    {"delete character", {}, {}, "f\x7f.txt", 0, PATH_REFUSED, "", {"! Unsafe name f\x7f.txt: not extracted"}, ""},
    {"double slash", {}, {}, "a//b.txt", 0, PATH_FILE, "a/b.txt", {}, "a/\n"},
    {"edited name with backslashes", {}, {}, "sub\\dir\\f.txt", 1, PATH_FILE, "sub/dir/f.txt", {},
     "sub/\nsub/dir/\n"},
    {"edited absolute name", {}, {}, "<root>/abs/f.txt", 1, PATH_FILE, "<root>/abs/f.txt", {}, ""},
    {"edited absolute name with backslashes", {}, {}, "<root>\\abs2\\f.txt", 1, PATH_FILE, "<root>/abs2/f.txt", {},
     ""},
    {"edited name that is only a drive root", {}, {}, "C:", 1, PATH_REFUSED, "", {}, ""},
};

// Replaces a leading "<root>" with root; when a backslash follows the marker, the slashes of root
// turn into backslashes too, so "<root>\abs2\f.txt" under root /s/x becomes \s\x\abs2\f.txt, an
// all-backslash absolute name whose expected output uses slashes.
std::string WithRoot(std::string text, const std::string &root) {
  // compare works on strings shorter than six, such as the empty entry, and only reports a
  // mismatch, so they come back unchanged.
  if (text.compare(0, 6, "<root>") != 0) return text;
  std::string rootText = root;
  // The size check keeps text[6] in range for the bare "<root>".
  if (text.size() > 6 && text[6] == '\\')
    for (char &c : rootText)
      if (c == '/') c = '\\';
  return text.replace(0, 6, rootText);
}

// Every row gets its own ScratchFolder; the relative mkdir calls and ListTree(".") work in the
// current folder, so each row starts from an empty destination.
TEST(PathMap, MapsNamesAndMakesFolders) {
  for (const MapCase &c : kMapCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    // Folders are listed parent first ("a" before "a/b"), since mkdir makes one level at a time.
    for (const std::string &folder : c.folders) mkdir(folder.c_str(), 0755);
    // A file placed where the name needs a folder makes folder creation fail with EEXIST.
    for (const std::string &file : c.files) WriteBytes(file, "x");
    // The run is reset after the tree is laid out and before mapping, so no state of an earlier
    // row carries into this one.
    ResetRun(&g_run, &g_runOptions);
    const std::string entry = WithRoot(c.entry, scratch.root);
    // A name cut by the bounded copy would map a different name than the row states, so an
    // overlong row fails here instead.
    ASSERT_LT(entry.size(), size_t(ENTRY_NAME_SIZE));
    const PathPlan result = MapName(entry, c.edited);
    EXPECT_EQ(result, c.result);
    // Refused rows give no output path, so entry.path is checked only for the other plans.
    if (result != PATH_REFUSED) {
      EXPECT_EQ(g_run.entry.path, WithRoot(c.output, scratch.root));
    }
    // The comparison is exact: a refusal must print its one line, and a plain mapping must print
    // nothing.
    EXPECT_EQ(g_front.lines, c.lines);
    // The tree shows what the mapping made before returning, including the folders on the way for
    // a file entry.
    EXPECT_EQ(ListTree("."), c.tree);
  }
}

// The table row for an edited absolute name expects an empty destination tree; this checks the
// other side, that "abs" under the scratch root was made as a real folder.
TEST(PathMap, EditedAbsoluteNameMakesItsFolder) {
  ScratchFolder scratch;
  ResetRun(&g_run, &g_runOptions);
  const std::string entry = scratch.root + "/abs/f.txt";
  EXPECT_EQ(MapName(entry, 1), PATH_FILE);
  struct stat info;
  EXPECT_EQ(stat((scratch.root + "/abs").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST(PathMap, VolumeLabelIsPassedOver) {
  ScratchFolder scratch;
  ResetRun(&g_run, &g_runOptions);
  // Assigning flags outright leaves the volume-label bit as the only one set.
  g_run.entry.info->flags = EI_VOLUMELABEL;
  // The plan is passed over with a plain line, not a "! " error line, and the unchanged tree shows
  // nothing was written.
  EXPECT_EQ(MapName("DISK1", 0), PATH_PASSED_OVER);
  EXPECT_EQ(g_front.lines, std::vector<std::string>{"Skipping DISK1"});
  EXPECT_EQ(ListTree("."), "");
}

// A link below the destination is never followed; one the user typed a root for is theirs.
TEST(PathMap, LinksOnTheWayAreRefused) {
  // A row of the link test: the name, whether it is a Rename answer, and the expected plan and
  // lines.
  struct LinkCase {
    const char *name;
    std::string entry;
    int edited;
    PathPlan result;
    std::vector<std::string> lines;
  };
  ScratchFolder scratch;
  // "outside" is a real folder beside "dest"; the absolute link target below shows scratch.out is
  // the folder these relative calls work in.
  mkdir("outside", 0755);
  mkdir("dest", 0755);
  // dest/sub is a link leading out of the destination into "outside".
  ASSERT_EQ(symlink((scratch.out + "/outside").c_str(), "dest/sub"), 0);
  // The relative target "nowhere" is resolved inside dest and does not exist, so this link is
  // dangling.
  ASSERT_EQ(symlink("nowhere", "dest/dangling"), 0);
  // From here on relative names resolve under dest, which becomes the destination of every case.
  ASSERT_EQ(chdir("dest"), 0);
  // A Rename answer through the link is still refused; only a name that spells out its root
  // passes, and it maps to PATH_FILE.
  const LinkCase cases[] = {
      {"folder link", "sub/f.txt", 0, PATH_REFUSED, {"! Unsafe name sub/f.txt: not extracted"}},
      {"dangling link as a folder", "dangling/f.txt", 0, PATH_REFUSED, {"! Unsafe name dangling/f.txt: not extracted"}},
      {"folder entry through a link", "sub/deeper/", 0, PATH_REFUSED, {"! Unsafe name sub/deeper/: not extracted"}},
      {"renamed into the link", "sub/f.txt", 1, PATH_REFUSED, {"! Unsafe name sub/f.txt: not extracted"}},
      {"typed root through the link", scratch.out + "/dest/sub/f.txt", 1, PATH_FILE, {}},
  };
  for (const LinkCase &c : cases) {
    SCOPED_TRACE(c.name);
    ResetRun(&g_run, &g_runOptions);
    // Clearing the lines lets each case compare only what it printed itself.
    g_front.lines.clear();
    EXPECT_EQ(MapName(c.entry, c.edited), c.result);
    EXPECT_EQ(g_front.lines, c.lines);
  }
  // "outside" stays empty: no refused case made a folder through the link, and the accepted case
  // only maps the path without writing f.txt.
  EXPECT_EQ(ListTree(scratch.out + "/outside"), "");
}

}  // namespace
