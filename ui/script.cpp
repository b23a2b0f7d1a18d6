// The archive comment script, shared by every front.
#include "ui/script.h"

#ifndef _WIN32
#include <stdlib.h>
#endif
#include "core/app_state.h"
#include "core/entry_name.h"
#include "core/front.h"
#include "engine/run.h"
#include "platform/platform.h"

LaunchState g_launch;

// The most characters CreatePrivateFolder adds to the stem: six on Linux, eight on Windows.
enum { TEMP_NAME_RANDOM_CHARS = 8 };

void ScriptTextFromComment(const char *comment, char *text) {
  if (CompareTextBounded(comment, "\xEF\xBB\xBF", 3) == 0)
    TextCopy(text, comment + 3);
  else
    ConvertOemToUtf8(comment, text);
}

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

int KeyIs(const char *key, const char *name) {
  while (*key && Lower(*key) == Lower(*name)) {
    key++;
    name++;
  }
  return *key == 0 && *name == 0;
}

// A launch path that fits its buffer may still hold more characters than a Windows path may.
int FitsLaunchPath(const char *text, uint32_t length) {
  return length < LAUNCH_PATH_SIZE && NameCharacterCount(text, length) <= LAUNCH_CHARS_MAX;
}

// Copies text into a launch-path buffer only when it fits whole.
int CopyWhole(char *destination, const char *source) {
  uint32_t length = TextLength(source);
  if (!FitsLaunchPath(source, length)) return -1;
  TextCopy(destination, source);
  return 0;
}

int AppendWhole(char *destination, const char *source) {
  uint32_t had = TextLength(destination);
  if (had + TextLength(source) >= LAUNCH_PATH_SIZE) return -1;
  TextAppend(destination, source);
  if (FitsLaunchPath(destination, TextLength(destination))) return 0;
  destination[had] = 0;
  return -1;
}

// Returns 0 when key is none of the script's keys (the line then does nothing).
// tempPending: a TempMode line asked for a temp folder and no later Path line has chosen
// another destination. The folder is made once, after the last line, so that a script with two
// TempMode lines, or a Path after TempMode, leaves no empty temp folder behind.
int RunLine(const char *key, const char *value, int *startAtOnce, int *tempPending) {
  if (KeyIs(key, "Text")) {
    LogLine("%s", value);
  } else if (KeyIs(key, "Title")) {
    FrontSetCaption(value);
  } else if (KeyIs(key, "Path")) {
    char destination[LAUNCH_PATH_SIZE];
    if (BuildPathDestination(value, destination) == 0) {
      FrontSetDestination(destination);
      *tempPending = 0;
    }
  } else if (KeyIs(key, "Silent")) {
    if (value[0] != '0') *startAtOnce = 1;
  } else if (KeyIs(key, "Overwrite")) {
    if (value[0] != '0') g_app.replaceWithoutPrompt = 1;
  } else if (KeyIs(key, "Setup")) {
    char command[LAUNCH_PATH_SIZE];
    if (CopyWhole(command, value) == 0) TextCopy(g_launch.setupCommand, command);
  } else if (KeyIs(key, "TempMode")) {
    g_launch.tempMode = 1;
    *tempPending = 1;
    *startAtOnce = 1;
  } else {
    return 0;
  }
  return 1;
}

// Without its folder TempMode still starts at once, and the start then fails: dropping the
// line would extract into the current folder and run Setup there, unwaited.
void MakeTempDestination() {
  char folder[LAUNCH_PATH_SIZE];
  int made = CreateTempFolder(folder) == 0;
  if (made) TextCopy(g_launch.tempFolder, folder);
  g_launch.tempFolderFailed = !made;
  FrontSetDestination(folder);
}

}  // namespace

#ifndef _WIN32
// On Linux a value with a forward slash is a Linux path: "/srv/app" as it is, "./x" and
// "x/y" from the current folder, "~/x" under the home folder. The Windows forms (".\x",
// "\Data", "D:\Data", a plain name) keep their mapping, so one script serves both stubs.
// 1 when value is such a path (status in *status), 0 when it is a Windows form.
static int BuildLinuxPath(const char *value, char *destination, int *status) {
  int slash = 0;
  for (const char *p = value; *p; p++) slash |= *p == '/';
  if (!slash) return 0;
  if (value[0] == '~' && value[1] == '/') {
    const char *home = getenv("HOME");
    *status = home && home[0] ? CopyWhole(destination, home) : -1;
    if (*status == 0) *status = AppendWhole(destination, value + 1);
  } else {
    *status = CopyWhole(destination, value);
  }
  return 1;
}
#endif

int BuildPathDestination(const char *value, char *out) {
  char destination[LAUNCH_PATH_SIZE];
  destination[0] = 0;
  int status;
#ifndef _WIN32
  if (BuildLinuxPath(value, destination, &status)) {
    if (status != 0) return -1;
    TextCopy(out, destination);
    return 0;
  }
#endif
  if (value[0] == '.' && value[1] == '\\') {
    status = CopyWhole(destination, value + 2);
  } else if (value[0] == '\\' || (value[0] != 0 && value[1] == ':')) {
    status = CopyWhole(destination, value);
  } else {
    GetProgramFilesFolder(destination, LAUNCH_PATH_SIZE);
    uint32_t length = TextLength(destination);
    status = 0;
    if (length > 0 && destination[length - 1] != '\\')
      status = AppendWhole(destination, "\\");
    if (status == 0) status = AppendWhole(destination, value);
  }
  if (status != 0) return -1;
  if (NativeFolderPath(destination, LAUNCH_PATH_SIZE) != 0) return -1;
  TextCopy(out, destination);
  return 0;
}

int CreateTempFolder(char *out) {
  out[0] = 0;
  char tempPath[LAUNCH_PATH_SIZE];
  tempPath[0] = 0;
  if (GetTempFolder(tempPath, LAUNCH_PATH_SIZE) != 0) return -1;
  // The temp path ends with a separator, so the name stands after two of them; Windows
  // takes that form as it is. The name's random part needs room of its own.
  char stem[LAUNCH_PATH_SIZE + 32];
  FormatInto(stem, sizeof(stem), "%s\\VokSFX", tempPath);
  if (NativeFolderPath(stem, LAUNCH_PATH_SIZE) != 0) return -1;
  const uint32_t stemLength = TextLength(stem);
  if (stemLength + TEMP_NAME_RANDOM_CHARS >= LAUNCH_PATH_SIZE ||
      NameCharacterCount(stem, stemLength) + TEMP_NAME_RANDOM_CHARS > LAUNCH_CHARS_MAX)
    return -1;
  char folder[LAUNCH_PATH_SIZE];
  const int made = CreatePrivateFolder(stem, folder, LAUNCH_PATH_SIZE) == 0;
  // A path tried that does not fit the room is not shown cut.
  if (FitsLaunchPath(folder, TextLength(folder))) TextCopy(out, folder);
  return made && out[0] ? 0 : -1;
}

int RunArchiveScript(ArchiveRun *run, const char *modulePath) {
  char *comment = nullptr;
  uint32_t length = 0;
  ReadArchiveComment(run, modulePath, &comment, &length);
  if (length == 0) return 0;
  // The script reads UTF-8, which may take three bytes for an OEM one.
  char *text = static_cast<char *>(MemAlloc(3 * length + 1));
  int startAtOnce = 0;
  if (text) {
    ScriptTextFromComment(comment, text);
    startAtOnce = RunCommentScript(text);
    MemFree(text);
  } else {
    LogFault(TXT_NO_MEMORY);  // the archive's settings were not read: say so
  }
  MemFree(comment);
  return startAtOnce;
}

int RunCommentScript(const char *text) {
  int startAtOnce = 0, tempPending = 0;
  static char line[SCRIPT_LINE_SIZE];
  const char *p = text;
  while (*p) {
    uint32_t length = 0;
    int tooLong = 0;
    char *firstEquals = nullptr, *lastEquals = nullptr;
    while (*p && *p != '\r' && *p != '\n') {
      if (length == SCRIPT_LINE_SIZE - 1) tooLong = 1;
      if (!tooLong) {
        if (*p == '=') {
          lastEquals = line + length;
          if (!firstEquals) firstEquals = lastEquals;
        }
        line[length++] = *p;
      }
      p++;
    }
    line[length] = 0;
    while (*p == '\r' || *p == '\n') p++;
    if (tooLong) continue;  // a line cut short would be a different line: no effect
    // A line is split at its last '=', as it always was. Where that leaves no key of ours but
    // the text up to the first '=' is one, the value itself holds '=' (a Setup command with
    // NAME=VALUE arguments): such a line did nothing before, so no archive relies on that.
    for (char *split = lastEquals;; split = firstEquals) {
      const char *value = "";
      if (split) {
        *split = 0;
        value = split + 1;
      }
      if (RunLine(line, value, &startAtOnce, &tempPending) || split == firstEquals) break;
      *split = '=';
    }
  }
  if (tempPending) MakeTempDestination();
  MemFill(line, 0, sizeof(line));
  return startAtOnce;
}
