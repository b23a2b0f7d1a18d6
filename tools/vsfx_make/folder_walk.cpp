// The folder INPUT listed for zipping: every file, folder and link below it, in a fixed order
// (by the bytes of each name in UTF-8, folder by folder), so that the same tree gives the same
// archive on any system; each with the name it is stored under.
#include <algorithm>

#include "maker.h"
#include "maker_platform.h"

namespace {

// The file type in the high bits of the mode, as Unix archivers store it.
const uint32_t kUnixFile = 0100000, kUnixFolder = 0040000, kUnixLink = 0120000;

// Characters as Windows counts them (UTF-16 units), or -1 when the text is no valid UTF-8.
long Utf16Length(const std::string &text) {
  long units = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    if (more == 9 || i + more >= text.size()) return -1;
    uint32_t code = more == 0 ? c : c & (0x3F >> more);
    for (size_t k = 1; k <= more; k++) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return -1;
      code = code << 6 | (next & 0x3F);
    }
    static const uint32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kShortest[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
    units += code >= 0x10000 ? 2 : 1;
    i += more + 1;
  }
  return units;
}

// The entry name as stored: relative and slash-separated; a plain ASCII name as it is, as
// every unzip has always read it (code page 437), any other in UTF-8 with bit 11 set.
std::string StoredName(const std::string &relative, bool isFolder, bool &utf8) {
  std::string name = relative;
  if (isFolder) name += '/';
  long length = Utf16Length(name);
  if (length < 0) throw MakerError("the name \"" + name + "\" is not UTF-8 text");
  utf8 = size_t(length) != name.size();
  if (length > 259)
    throw MakerError("the name \"" + name + "\" is longer than the stub's 259 characters");
  return name;
}

// The folders being listed, by identity: one met again below itself is a loop.
struct FolderWalk {
  bool dereference = false;
  std::vector<FileIdentity> open;
  std::vector<FolderItem> items;
};

FolderItem ItemOf(const std::string &path, const std::string &relative, const PathInfo &info) {
  FolderItem item;
  item.path = path;
  item.isFolder = info.kind == PathKind::kFolder;
  item.name = StoredName(relative, item.isFolder, item.utf8);
  item.size = item.isFolder ? 0 : info.size;
  item.modified = info.modified;
  item.mode = (item.isFolder ? kUnixFolder : kUnixFile) | info.permissions;
  item.readOnly = info.readOnly;
  return item;
}

FolderItem LinkItem(const std::string &path, const std::string &relative, const PathInfo &info) {
  std::string target, error;
  if (!ReadLinkTarget(path, target, error))
    throw MakerError("cannot read the symbolic link " + path + ": " + error);
  FolderItem item = ItemOf(path, relative, info);
  item.isLink = true;
  item.linkTarget = target;
  item.size = target.size();
  item.mode = kUnixLink | 0777;
  item.readOnly = false;
  return item;
}

void ListInto(FolderWalk &walk, const std::string &folder, const std::string &prefix) {
  std::vector<std::string> names;
  if (!FolderNames(folder, names)) throw MakerError("cannot read the folder " + folder + ": " + LastErrorText());
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    const std::string path = JoinPath(folder, name), relative = prefix + name;
    PathInfo info;
    bool loop = false;
    if (!LookAtPath(path, false, info, loop) || info.kind == PathKind::kAbsent)
      throw MakerError("cannot read " + path + ": " + LastErrorText());
    if (info.kind == PathKind::kLink) {
      if (kLinksKept && !walk.dereference) {
        walk.items.push_back(LinkItem(path, relative, info));
        continue;
      }
      if (!LookAtPath(path, true, info, loop))
        throw MakerError("cannot follow the symbolic link " + path + ": " + LastErrorText());
      if (loop) throw MakerError("the symbolic link " + path + " leads round in a loop of links");
      if (info.kind == PathKind::kAbsent)
        throw MakerError("the symbolic link " + path + " leads to nothing: with --dereference "
                         "a link must lead to a file or a folder");
    }
    if (info.kind == PathKind::kFile) {
      walk.items.push_back(ItemOf(path, relative, info));
    } else if (info.kind == PathKind::kFolder) {
      if (std::find(walk.open.begin(), walk.open.end(), info.identity) != walk.open.end())
        throw MakerError("the symbolic link " + path + " leads back to a folder that holds it: "
                         "followed, it would never end");
      walk.items.push_back(ItemOf(path, relative, info));
      walk.open.push_back(info.identity);
      ListInto(walk, path, relative + "/");
      walk.open.pop_back();
    } else {
      throw MakerError("\"" + path + "\" is neither a file nor a folder");
    }
  }
}

}  // namespace

std::vector<FolderItem> ListFolder(const std::string &folder, bool dereference) {
  FolderWalk walk;
  walk.dereference = dereference;
  PathInfo info;
  bool loop = false;
  if (!LookAtPath(folder, true, info, loop) || info.kind != PathKind::kFolder)
    throw MakerError("cannot read the folder " + folder + ": " + LastErrorText());
  walk.open.push_back(info.identity);
  ListInto(walk, folder, "");
  return walk.items;
}
