// The archive comment script: lines, keys, values, the Path rules on Linux, the temp folder,
// and reading the comment from the file's tail.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/app_state.h"
#include "engine/run.h"
#include "engine/setup_files.h"
#include "platform/platform.h"
#include "support/front_double.h"
#include "support/scratch.h"
#include "support/zip_builder.h"
#include "support/script_front.h"
#include "ui/script.h"

namespace {

// The names in a folder, "." and ".." left out.
std::vector<std::string> ListFolder(const std::string &folder) {
  // A folder that cannot be opened gives an empty list.
  std::vector<std::string> names;
  if (DIR *listing = opendir(folder.c_str())) {
    while (dirent *item = readdir(listing))
      if (std::string(item->d_name) != "." && std::string(item->d_name) != "..") names.push_back(item->d_name);
    closedir(listing);
  }
  return names;
}

// What one script run returns: RunCommentScript's result and the lines shown while it ran.
struct ScriptRun {
  int startAtOnce;
  std::vector<std::string> lines;
};

// Resets the front double, the app state and the script front's record before each run, so the
// lines and the script front's captions and destinations come from this script alone.
ScriptRun RunScript(const std::string &text) {
  ResetFrontAndApp();
  ResetScriptFront();
  int start = RunCommentScript(text.c_str());
  return {start, g_front.lines};
}

TEST(CommentScript, LineEndsAndBlankLines) {
  // CRLF, LF and a lone CR each end a line, and blank lines show nothing.
  for (const char *text : {"Text=a\r\nText=b", "Text=a\nText=b\n", "Text=a\rText=b", "\r\n\n\rText=a\n\n\nText=b\r\n"}) {
    ScriptRun run = RunScript(text);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"a", "b"})) << text;
  }
}

TEST(CommentScript, KeysAndValues) {
  struct Row {
    const char *name;
    const char *text;
    std::vector<std::string> lines;
    std::vector<std::string> captions;
    int startAtOnce;
    int overwriteAll;
    std::string setup;
  };
  // The rows show that keys match in any case, the key must be followed directly by "=", the value
  // is everything after the first "=" with percent signs kept as text, any Silent value but "0"
  // (even none, or no "=") starts at once, and unknown or empty keys do nothing.
  const Row rows[] = {
      {"lower-case key", "text=Hello", {"Hello"}, {}, 0, 0, ""},
      {"upper-case key", "TEXT=Hello", {"Hello"}, {}, 0, 0, ""},
      {"space before =", "Text =Hello", {}, {}, 0, 0, ""},
      {"percent shown as is", "Text=100% %s %d", {"100% %s %d"}, {}, 0, 0, ""},
      {"title", "Title=My setup\nTitle=Second", {}, {"My setup", "Second"}, 0, 0, ""},
      {"value with =", "Setup=msiexec /i a.msi INSTALLDIR=C:\\App /qn", {}, {}, 0, 0,
       "msiexec /i a.msi INSTALLDIR=C:\\App /qn"},
      {"value with two =", "Setup=./setup.sh --prefix=/opt/x --mode=2", {}, {}, 0, 0,
       "./setup.sh --prefix=/opt/x --mode=2"},
      {"setup", "Setup=install.exe /q", {}, {}, 0, 0, "install.exe /q"},
      {"silent 0", "Silent=0", {}, {}, 0, 0, ""},
      {"silent empty", "Silent=", {}, {}, 1, 0, ""},
      {"silent yes", "Silent=yes", {}, {}, 1, 0, ""},
      {"overwrite 0", "Overwrite=0", {}, {}, 0, 0, ""},
      {"overwrite 1", "Overwrite=1", {}, {}, 0, 1, ""},
      {"no = at all", "Silent", {}, {}, 1, 0, ""},
      {"unknown key", "Colour=red", {}, {}, 0, 0, ""},
      {"text with =", "Text=a=b", {"a=b"}, {}, 0, 0, ""},
      {"value ending in =", "Title=x=", {}, {"x="}, 0, 0, ""},
      {"a key in the value is text", "Text=Silent=1", {"Silent=1"}, {}, 0, 0, ""},
      {"unknown key, = in value", "Colour=red=1", {}, {}, 0, 0, ""},
      {"empty key", "=Text=a", {}, {}, 0, 0, ""},
  };
  // Every row checks all five effects, so it also shows that its line touched nothing else.
  for (const Row &row : rows) {
    ScriptRun run = RunScript(row.text);
    EXPECT_EQ(run.lines, row.lines) << row.name;
    EXPECT_EQ(g_scriptSeen.captions, row.captions) << row.name;
    EXPECT_EQ(run.startAtOnce, row.startAtOnce) << row.name;
    EXPECT_EQ(g_app.replaceWithoutPrompt, row.overwriteAll) << row.name;
    EXPECT_EQ(std::string(g_launch.setupCommand), row.setup) << row.name;
  }
}

// A value too long to keep is dropped whole, not cut: the 300-character Setup leaves "first" in
// place, the 301-character Path gives no destination, and after a 5000-character Text line the
// next line still runs.
TEST(CommentScript, ValuesThatDoNotFitHaveNoEffect) {
  std::string longPath(300, 'p');
  RunScript("Setup=first\nSetup=" + longPath + "\nPath=\\" + longPath);
  EXPECT_STREQ(g_launch.setupCommand, "first");
  EXPECT_TRUE(g_scriptSeen.destinations.empty());

  std::string overlong = "Text=" + std::string(5000, 'x');
  ScriptRun run = RunScript(overlong + "\nText=after");
  EXPECT_EQ(run.lines, std::vector<std::string>{"after"});
}

std::string Repeat(const std::string &piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// The limit is 259 UTF-16 units whatever the bytes: 259 two- or three-byte characters are taken,
// 260 are not, and 257 letters plus one pair make 259 units while 258 plus a pair make 260.
TEST(CommentScript, ValuesAreLimitedByCharactersNotBytes) {
  const std::string e = "\xC3\xA9", clef = "\xF0\x9D\x84\x9E";  // é; 𝄞, two UTF-16 units
  struct Row {
    const char *name;
    std::string value;
    bool taken;
  };
  const Row rows[] = {
      {"259 two-byte characters", Repeat(e, 259), true},
      {"260 two-byte characters", Repeat(e, 260), false},
      {"259 three-byte characters", Repeat("\xE2\x82\xAC", 259), true},
      {"257 units and a pair", std::string(257, 'a') + clef, true},
      {"258 units and a pair", std::string(258, 'a') + clef, false},
  };
  for (const Row &row : rows) {
    RunScript("Setup=first\nSetup=" + row.value);
    EXPECT_EQ(std::string(g_launch.setupCommand), row.taken ? row.value : "first") << row.name;
    // The Path value starts with a backslash, in the place of the first character.
    const unsigned char lead = static_cast<unsigned char>(row.value[0]);
    // Drops the first character's one, two or three UTF-8 bytes, chosen by its lead byte, so the
    // backslash in its place keeps the value's unit count the same.
    const std::string rest = row.value.substr(lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3);
    RunScript("Path=\\" + rest);
    // The same limit holds for Path: a value too long gives no destination at all.
    ASSERT_EQ(g_scriptSeen.destinations.size(), row.taken ? 1u : 0u) << row.name;
    if (row.taken) {
      // The leading backslash becomes "/" in the destination.
      EXPECT_EQ(g_scriptSeen.destinations[0], "/" + rest) << row.name;
    }
  }
}

TEST(CommentScript, CommentWithTheUtf8MarkIsReadAsUtf8) {
  struct Row {
    std::string comment;
    std::string script;
  };
  const Row rows[] = {
      {"\xEF\xBB\xBFTitle=\xC3\xBC \xE2\x82\xAC", "Title=\xC3\xBC \xE2\x82\xAC"},
      {"Title=\x81", "Title=\xC3\xBC"},  // code page 437: ü
      {"\xEF\xBBTitle=\x81", "\xE2\x88\xA9\xE2\x95\x97Title=\xC3\xBC"},  // no whole mark: OEM
      {"\xEF\xBB\xBF", ""},
  };
  for (const Row &row : rows) {
    // The buffer holds three output bytes for every input byte plus the terminator, and its 'x'
    // filling makes any missing terminator show.
    std::vector<char> text(3 * row.comment.size() + 1, 'x');
    ScriptTextFromComment(row.comment.c_str(), text.data());
    EXPECT_EQ(std::string(text.data()), row.script) << row.comment;
  }
}

// On Linux ".\" names a relative folder, a leading backslash or a drive root starts from "/", a
// bare name goes under the program-files folder, and ".." is kept as given.
TEST(CommentScript, PathRulesOnLinux) {
  char programFiles[260];
  // The program-files folder is read once and used as the base of the expected destinations.
  GetProgramFilesFolder(programFiles, sizeof(programFiles));
  std::string base = programFiles;
  struct Row {
    const char *value;
    std::string destination;
  };
  const Row rows[] = {
      {".\\sub", "sub"},
      {".\\a\\b", "a/b"},
      {"\\Data", "/Data"},
      {"D:\\Data", "/Data"},
      {"Tools", base + "/Tools"},
      {"", base + "/"},
      {"..\\x", base + "/../x"},
  };
  for (const Row &row : rows) {
    RunScript(std::string("Path=") + row.value);
    ASSERT_EQ(g_scriptSeen.destinations.size(), 1u) << row.value;
    EXPECT_EQ(g_scriptSeen.destinations[0], row.destination) << row.value;
  }
}

// The folder's name is drawn at random and made 0700 at once: a name planted before the run
// (a folder, a dangling link) neither blocks it nor is used.
TEST(CommentScript, TempModeCreatesAFreshFolderAndStarts) {
  ScratchFolder scratch;
  std::string temp = scratch.root + "/temp";
  mkdir(temp.c_str(), 0755);
  // The planted folder and the dangling link below take names of the form the run draws from.
  mkdir((temp + "/VokSFX0").c_str(), 0755);
  ASSERT_EQ(symlink("/nonexistent", (temp + "/VokSFX1").c_str()), 0);
  // TMPDIR points the run at the scratch temp folder; it is unset right after so later tests see
  // the usual environment.
  setenv("TMPDIR", temp.c_str(), 1);
  // TempMode with the value 0 still turns temp mode on and starts at once.
  ScriptRun run = RunScript("TempMode=0");
  unsetenv("TMPDIR");
  EXPECT_EQ(run.startAtOnce, 1);
  EXPECT_EQ(g_launch.tempMode, 1);
  std::string made = g_launch.tempFolder;
  // The made path is the temp folder, "/VokSFX" and six characters: 13 more than temp.
  ASSERT_EQ(made.size(), temp.size() + 13) << made;  // "/VokSFX" and six random characters
  EXPECT_EQ(made.substr(0, temp.size() + 7), temp + "/VokSFX");
  ASSERT_EQ(g_scriptSeen.destinations.size(), 1u);
  EXPECT_EQ(g_scriptSeen.destinations[0], made);
  struct stat st;
  // lstat does not follow links, so a link planted in the folder's place would not pass as a
  // folder.
  ASSERT_EQ(lstat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mode must be exactly 0700, with no other bits.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// The temp folder is made once, after the last line, and only when the files go there: two
// TempMode lines or a later Path line leave no empty temp folder behind.
TEST(CommentScript, TempModeMakesAFolderOnlyWhereTheFilesGo) {
  struct Row {
    const char *script;
    bool made;  // one folder is made and is the destination
  };
  const Row rows[] = {
      {"TempMode\nTempMode", true},
      {"TempMode\nPath=.\\x", false},
      {"TempMode\nPath=.\\x\nTempMode", true},
  };
  // A fresh scratch folder per row means the listing sees only this row's temp folders.
  for (const Row &row : rows) {
    ScratchFolder scratch;
    setenv("TMPDIR", scratch.root.c_str(), 1);
    ScriptRun run = RunScript(row.script);
    unsetenv("TMPDIR");
    std::vector<std::string> inside;
    for (const std::string &name : ListFolder(scratch.root))
      if (name.rfind("VokSFX", 0) == 0) inside.push_back(name);
    EXPECT_EQ(run.startAtOnce, 1) << row.script;
    ASSERT_EQ(inside.size(), row.made ? 1u : 0u) << row.script;
    // When no folder should be made, tempFolder must be the empty text.
    std::string first = row.made ? scratch.root + "/" + inside[0] : "";
    EXPECT_STREQ(g_launch.tempFolder, first.c_str()) << row.script;
    ASSERT_FALSE(g_scriptSeen.destinations.empty()) << row.script;
    // The last destination is the made folder, or "x" from "Path=.\x" when a later Path line won.
    EXPECT_EQ(g_scriptSeen.destinations.back(), row.made ? first : std::string("x")) << row.script;
  }
}

// A TMPDIR that cannot hold the folder is passed over for the next of /tmp, /var/tmp and the
// program's folder; a Path line after the last TempMode line still chooses the destination.
TEST(CommentScript, TempModeWithoutItsTempFolder) {
  ScratchFolder scratch;
  std::string missing = scratch.root + "/missing";
  std::string file = scratch.root + "/file";
  WriteBytes(file, "not a folder");
  struct Row {
    const char *name;
    std::string temp;
    std::string script;
    bool elsewhere;  // made in another temp folder; else the destination is "x"
  };
  // Missing, a file and an overlong path are three ways TMPDIR cannot hold the folder; only a Path
  // line after the last TempMode line keeps any folder from being made.
  const Row rows[] = {
      {"missing folder", missing, "TempMode", true},
      {"a file", file, "TempMode", true},
      {"path too long", scratch.root + "/" + std::string(300, 'x'), "TempMode", true},
      {"a later Path line", missing, "TempMode\nPath=.\\x", false},
      {"an earlier Path line", missing, "Path=.\\x\nTempMode", true},
  };
  for (const Row &row : rows) {
    setenv("TMPDIR", row.temp.c_str(), 1);
    ScriptRun run = RunScript(row.script);
    unsetenv("TMPDIR");
    EXPECT_EQ(run.startAtOnce, 1) << row.name;
    EXPECT_EQ(g_launch.tempMode, 1) << row.name;
    // The fallback found a place, so no failure is recorded.
    EXPECT_EQ(g_launch.tempFolderFailed, 0) << row.name;
    ASSERT_FALSE(g_scriptSeen.destinations.empty()) << row.name;
    std::string made = g_launch.tempFolder;
    if (row.elsewhere) {
      EXPECT_NE(made.find("/VokSFX"), std::string::npos) << row.name;
      // rfind with position 0 tests the prefix: the folder must not lie under the TMPDIR that
      // failed.
      EXPECT_NE(made.rfind(row.temp, 0), 0u) << row.name;
      EXPECT_EQ(g_scriptSeen.destinations.back(), made) << row.name;
      // The folder lies outside the scratch folder, so it is removed here; rmdir succeeding also
      // shows it was left empty.
      EXPECT_EQ(rmdir(made.c_str()), 0) << row.name;
    } else {
      EXPECT_EQ(made, "") << row.name;
      EXPECT_EQ(g_scriptSeen.destinations.back(), "x") << row.name;
    }
  }
  // The run never creates a missing TMPDIR.
  EXPECT_FALSE(PathExists(missing));
}

// A file whose tail holds end records with and without comments.
std::string EndRecord(const std::string &comment, uint16_t recordedLength) {
  // An end record of 22 bytes: signature, 16 zero bytes for the other fields, the comment length
  // little-endian, then the comment; the recorded length may differ from the bytes given, so a
  // record holding "Setup=x" is 22 + 7 = 29 bytes long.
  std::string r("PK\x05\x06", 4);
  r += std::string(16, '\0');
  r += char(recordedLength & 0xFF);
  r += char(recordedLength >> 8);
  return r + comment;
}

// Which files of the archive a Setup command names: the run starts it only when this run
// wrote every one of them.
TEST(CommentScript, SetupCommandNamesTheFilesOfTheArchive) {
  // The rows show that names match in any case, ".exe" is tried for a command without an extension
  // but not added to one that has one, quotes, ".\" and a leading "sh" are looked past, dot and
  // empty parts compare as dropped, and absolute, drive, other-folder and climbing names do not
  // match.
  struct Case {
    const char *command, *name;
    int names;
  } const cases[] = {
      {"setup.exe", "setup.exe", 1},           {"setup.exe /q", "SETUP.EXE", 1},
      {"setup /q", "setup.exe", 1},            {".\\setup.exe", "setup.exe", 1},
      {"\"sub dir\\Setup.exe\" /s", "sub dir/setup.exe", 1},  {"sh ./install.sh", "install.sh", 1},
      {"sh 'my setup.sh'", "my setup.sh", 1},  {"msiexec /i app.msi", "app.msi", 1},
      {"run.sh", "./a/../run.sh", 0},          {"setup.exe", "sub/setup.exe", 0},
      {"setup.txt", "setup.txt.exe", 0},       {"/opt/setup.sh", "opt/setup.sh", 0},
      {"C:\\setup.exe", "setup.exe", 0},      {"setupx.exe", "setup.exe", 0},
      {"sub/./a.sh", "sub//a.sh", 1},          {"", "setup.exe", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.command) + " | " + c.name);
    EXPECT_EQ(CommandNamesFile(c.command, c.name), c.names);
  }
}

TEST(CommentScript, ReadsTheCommentFromTheTail) {
  ScratchFolder scratch;
  struct Row {
    const char *name;
    std::string bytes;
    std::string comment;  // empty: none found
  };
  std::string module(40000, 'M');
  // A length larger than present takes the comment to the end of the file; the longest 65535-byte
  // comment still reaches the record, but one byte more puts it out of reach; a record near the
  // start is found across 40000 bytes and keeps its recorded length of 8.
  const Row rows[] = {
      {"comment", module + EndRecord("Text=hi", 7), "Text=hi"},
      {"length larger than present", module + EndRecord("Text=hi", 500), "Text=hi"},
      // The record nearest to the end is the archive's, comment or not: the one the extraction
      // takes, and the one whose comment unzip -z and Python's zipfile show.
      {"record without comment nearest to the end: no script",
       module + EndRecord("Title=x", 7) + EndRecord("", 0) + "z", ""},
      {"record inside the comment of another", module + EndRecord(EndRecord("Setup=x", 7), 29), "Setup=x"},
      {"no record", module, ""},
      {"record with other bytes after its comment", EndRecord("Text=old", 8) + module, "Text=old"},
      {"longest comment, reaching the end", module + EndRecord(std::string(65535, 'c'), 65535),
       std::string(65535, 'c')},
      {"record one byte further back than the longest comment reaches",
       module + EndRecord(std::string(65535, 'c'), 65535) + "z", ""},
      {"signed program: the 32 KB before its certificate table",
       Sign(PeHeader(true) + module + EndRecord("Text=signed", 11), 70000, true), "Text=signed"},
  };
  for (const Row &row : rows) {
    std::string path = scratch.root + "/m.bin";
    WriteBytes(path, row.bytes);
    // text stays null when no comment is found; the caller owns and frees what is returned.
    char *text = nullptr;
    uint32_t length = 0;
    ReadArchiveComment(&g_run, path.c_str(), &text, &length);
    // The comment is taken by its length, not up to a terminator.
    EXPECT_EQ(text ? std::string(text, length) : std::string(), row.comment) << row.name;
    // MemFree accepts the null left when nothing was found.
    MemFree(text);
  }
}

}  // namespace
