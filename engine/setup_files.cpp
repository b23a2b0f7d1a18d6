// The setup command's words held against the archive's names. A word is split at spaces and
// tabs outside quotes, its quotes dropped: '"' as Windows reads a command line, and on Linux
// also '\'', where the command goes to the shell. Every word counts, not only the program's:
// "sh install.sh" or "msiexec /i app.msi" run a file of the archive as much as "setup.exe" does.
// An absolute word names no file of the archive.
#include "engine/setup_files.h"
#include "core/zip_records.h"
#include "engine/archive_run.h"
#include "platform/platform.h"

namespace {

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

int IsQuote(char c) {
#ifdef _WIN32
  return c == '"';
#else
  return c == '"' || c == '\'';
#endif
}

// The canonical form of length bytes of text into out (size bytes): components joined by '/',
// empty and "." ones dropped, letters folded. Returns its length, or -1 when it does not fit.
int Canonical(const char *text, uint32_t length, char *out, uint32_t size) {
  uint32_t used = 0;
  uint32_t i = 0;
  while (i < length) {
    uint32_t start = i;
    while (i < length && text[i] != '/' && text[i] != '\\') i++;
    uint32_t part = i - start;
    i++;  // past the separator
    if (part == 0 || (part == 1 && text[start] == '.')) continue;
    if (used + part + 2 > size) return -1;
    if (used > 0) out[used++] = '/';
    for (uint32_t k = 0; k < part; k++) out[used++] = Folded(text[start + k]);
  }
  out[used] = 0;
  return static_cast<int>(used);
}

int IsAbsolute(const char *word) {
  return word[0] == '/' || word[0] == '\\' || (word[0] != 0 && word[1] == ':');
}

// 1 when the word, in canonical form, is name or (without an extension) name less ".exe".
int WordNamesFile(const char *word, int wordLength, const char *name, int nameLength) {
  if (wordLength <= 0) return 0;
  if (wordLength == nameLength && CompareTextBounded(word, name, static_cast<uint32_t>(nameLength)) == 0) return 1;
  for (int i = wordLength - 1; i >= 0 && word[i] != '/'; i--)
    if (word[i] == '.') return 0;
  return nameLength == wordLength + 4 && CompareTextBounded(word, name, static_cast<uint32_t>(wordLength)) == 0 &&
         CompareTextBounded(name + wordLength, ".exe", 4) == 0;
}

}  // namespace

int CommandNamesFile(const char *command, const char *name) {
  char canonicalName[ENTRY_NAME_SIZE];
  const int nameLength = Canonical(name, TextLength(name), canonicalName, sizeof(canonicalName));
  if (nameLength <= 0) return 0;
  const char *p = command;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) return 0;
    char word[ENTRY_NAME_SIZE];
    uint32_t used = 0;
    char quote = 0;
    int fits = 1;
    for (; *p && (quote || (*p != ' ' && *p != '\t')); p++) {
      if (quote ? *p == quote : IsQuote(*p)) {
        quote = quote ? 0 : *p;
        continue;
      }
      if (used + 1 < sizeof(word))
        word[used++] = *p;
      else
        fits = 0;
    }
    word[used] = 0;
    if (!fits || IsAbsolute(word)) continue;
    char canonicalWord[ENTRY_NAME_SIZE];
    if (WordNamesFile(canonicalWord, Canonical(word, used, canonicalWord, sizeof(canonicalWord)), canonicalName,
                      nameLength))
      return 1;
  }
}

void CountSetupFile(ArchiveRun *run, const char *name) {
  const char *command = run->options ? run->options->setupCommand : nullptr;
  if (!command || !command[0]) return;
  // A folder entry runs nothing.
  uint32_t length = TextLength(name);
  if (length > 0 && (name[length - 1] == '/' || name[length - 1] == '\\')) return;
  if (CommandNamesFile(command, name)) run->setupFilesHeld++;
}

void CountSetupFileWritten(ArchiveRun *run, const char *path) {
  const char *command = run->options ? run->options->setupCommand : nullptr;
  if (command && command[0] && CommandNamesFile(command, path)) run->setupFilesWritten++;
}

int SetupFileNotExtracted(const ArchiveRun *run) { return run->setupFilesWritten < run->setupFilesHeld; }
