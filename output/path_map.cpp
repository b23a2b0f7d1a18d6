// Turns the entry name into its one canonical path under the current folder and makes the
// folders on the way. The name is parsed once: '/' and '\' separate components (Windows splits
// at either, and an archive should mean the same on every system), empty and "." components
// go, '/' joins the rest. Every later step reads that name: the link checks, the folders made,
// the replace prompt, the file's own name and the error lines.
#include "output/path_map.h"
#include "core/front.h"
#include "output/write_entry.h"

namespace {

int IsSeparator(char c) { return c == '/' || c == '\\'; }
int IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Walks the components of name from its first byte; with collapse it writes the canonical
// form in place (never longer than the name), a separator at the end staying to mark a
// folder. The number of components kept, or -1 when one is ".." (and ups are not allowed) or
// one the system cannot hold.
int WalkComponents(char *name, int collapse, int allowUp) {
  char *out = name;
  const char *p = name;
  int kept = 0;
  while (*p) {
    const char *start = p;
    while (*p && !IsSeparator(*p)) p++;
    uint32_t length = static_cast<uint32_t>(p - start);
    int separated = *p != 0;
    if (separated) p++;
    if (length == 0 || (length == 1 && start[0] == '.')) continue;
    if (length == 2 && start[0] == '.' && start[1] == '.') {
      if (!allowUp) return -1;
    } else if (SystemRefusesName(start, length)) {
      return -1;
    }
    kept++;
    if (!collapse) continue;
    for (uint32_t i = 0; i < length; i++) *out++ = start[i];
    if (separated) *out++ = '/';
  }
  if (collapse) {
    // A dropped last component ("a/.") leaves the folder's '/' at the end: the name of a file
    // keeps none.
    if (out > name && !IsSeparator(p[-1]) && out[-1] == '/') out--;
    *out = 0;
  }
  return kept;
}

// A name from the archive must stay under the destination: no root, no drive, no "..", and
// nothing that misleads the reader: no control character (Windows cannot hold them in a name,
// and on a terminal they could rewrite what the user is shown) and no character that changes
// how the name reads (MisleadingLength): the file's name would mislead wherever it is shown.
// A file needs a name: "." alone is none. 1 when unsafe.
int IsUnsafeArchiveName(char *name, int isFolder) {
  if (IsSeparator(name[0]) || (IsAsciiLetter(name[0]) && name[1] == ':')) return 1;
  for (const uint8_t *p = reinterpret_cast<const uint8_t *>(name); *p; p++)
    if (*p < 0x20 || *p == 0x7F || MisleadingLength(reinterpret_cast<const char *>(p))) return 1;
  int kept = WalkComponents(name, 0, 0);
  return kept < 0 || (kept == 0 && !isFolder);
}

// The length of the root of a name the user typed: "/", "C:" or "C:/"; 0 for a relative one.
uint32_t TypedRootLength(const char *name) {
  if (name[0] == '/') return 1;
  if (IsAsciiLetter(name[0]) && name[1] == ':') return name[2] == '/' ? 3 : 2;
  return 0;
}

// Checks or makes each folder on the path, the name cut at each '/' in turn. Folders of the
// last path mapped were checked or made already and are passed over. 0, or 3 logged.
int MakeFolders(const OutputFolders &s, char *name, uint32_t rootLength, int *folderCreated) {
  for (char *p = name + rootLength; *p; p++) {
    if (*p != '/') continue;
    uint32_t length = static_cast<uint32_t>(p - name);
    if (length < s.knownFolderLength && s.knownFolder[length] == '/' &&
        CompareTextBounded(s.knownFolder, name, length) == 0)
      continue;
    *p = 0;
    int kind = GetPathKind(name);
    // Below the destination no link is followed: one could lead anywhere. A name the user
    // typed with its own root is the user's choice, links and all.
    if (kind == KIND_LINK && rootLength)
      kind = (GetPathAttributes(name) & ATTR_FOLDER) ? KIND_FOLDER : KIND_OTHER;
    int text = 0;
    if (kind == KIND_LINK) {
      text = TXT_UNSAFE_NAME;
    } else if (kind != KIND_FOLDER) {
      // Also where a file stands in the way: the system then says why no folder is made.
      if (CreateFolder(name) == 0) {
        *folderCreated = 1;
      } else {
        text = TXT_CANNOT_CREATE_FOLDER;
        LogCannotMake(text, name);
      }
    }
    *p = '/';
    if (text == TXT_UNSAFE_NAME) LogTextError(text, name);
    if (text) return 3;
  }
  return 0;
}

// Remembers the folder part of the path ("a/b/"): every folder on it is there now.
void RememberFolders(OutputFolders &s, const char *name) {
  uint32_t folderLength = 0;
  for (uint32_t i = 0; name[i]; i++)
    if (name[i] == '/') folderLength = i + 1;
  MemCopy(s.knownFolder, name, folderLength);
  s.knownFolder[folderLength] = 0;
  s.knownFolderLength = folderLength;
}

}  // namespace

PathPlan MapEntryPath(CurrentEntry *entry, OutputFolders *folders, EntryOutput *out,
                      int nameEdited) {
  const CurrentEntry &s = *entry;
  char *name = entry->path;
  TextCopy(name, nameEdited ? s.renamed : s.name);

  if (!nameEdited && name[0] == 0) {
    LogTextError(TXT_HEADER_BROKEN, name);
    return PATH_REFUSED;
  }
  uint32_t length = TextLength(name);
  int isFolder = length > 0 && IsSeparator(name[length - 1]);
  if (!nameEdited && (s.nameUnsafe || IsUnsafeArchiveName(name, isFolder))) {
    LogTextError(TXT_UNSAFE_NAME, name);
    return PATH_REFUSED;
  }
  // A name longer than a path may be is never cut into another name (which could even end in
  // another extension): the file cannot be made under its own name.
  if (!nameEdited && s.nameTooLong) {
    LogTextError(TXT_CANNOT_CREATE, name);
    return PATH_REFUSED;
  }
  // A volume label would name the destination's whole drive: that is no business of an
  // archive, so the entry is passed over.
  if (s.info->flags & EI_VOLUMELABEL) {
    LogLine(LoadText(TXT_SKIPPING), name);
    return PATH_PASSED_OVER;
  }

  // A name the user typed may have a root of its own and climb with "..": it is the user's.
  uint32_t rootLength = 0;
  if (nameEdited) {
    for (char *p = name; *p; p++)
      if (*p == '\\') *p = '/';
    rootLength = TypedRootLength(name);
    if (WalkComponents(name + rootLength, 0, 1) < 0) {
      LogTextError(TXT_UNSAFE_NAME, name);
      return PATH_REFUSED;
    }
  }
  // Nothing left ("./" from the archive) names the destination, which is there; a typed name
  // that is only a root ("C:") names no file.
  if (WalkComponents(name + rootLength, 1, 1) == 0) return nameEdited ? PATH_REFUSED : PATH_PASSED_OVER;

  // A name the system refuses (a component or the path too long) fails here, before its
  // folders are made or its data decoded.
  const int kind = ProbePathKind(name);
  if (kind == KIND_REFUSED) {
    LogCannot(TXT_CANNOT_CREATE, name);
    return PATH_REFUSED;
  }
  // A check that writes nothing (vsfx-make's, of its result, on Linux and on Windows) still
  // meets every refusal of the name above, as an extraction would, but makes no folder.
  if (CheckingOnly(out->options)) return isFolder ? PATH_PASSED_OVER : PATH_FILE;
  int folderCreated = 0;
  if (MakeFolders(*folders, name, rootLength, &folderCreated) != 0) return PATH_REFUSED;
  RememberFolders(*folders, name);
  if (isFolder) return folderCreated ? PATH_FOLDER_MADE : PATH_PASSED_OVER;
  // What the probe found is still there, unless a folder was made for the path just now.
  out->targetKind = folderCreated ? KIND_ABSENT : kind;
  return PATH_FILE;
}
