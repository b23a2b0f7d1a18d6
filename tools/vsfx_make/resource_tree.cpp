// The resource section as a list of leaves, and written back. The three levels (type, name,
// language) are read as Windows reads them; the leaves' bytes are kept as they are. The
// section is written as: every directory (root, then the types', then the names'), the data
// entries, the names' texts, then each leaf's bytes at an 8-byte boundary.
#include <map>

#include "brand.h"

// Text keys sort before numeric ones, texts by their UTF-16 units and ids by value.
// WriteResourceTree's maps follow this order, which puts named entries before numbered ones in
// each directory.
bool operator<(const ResourceKey &a, const ResourceKey &b) {
  if (a.isText != b.isText) return a.isText;
  return a.isText ? a.text < b.text : a.id < b.id;
}
// Two keys are equal when neither sorts before the other.
bool operator==(const ResourceKey &a, const ResourceKey &b) { return !(a < b) && !(b < a); }

namespace {
// The top bit of an entry's target marks a subdirectory, and the top bit of its key marks a text.
// Both offsets count from the section's start.
const uint32_t kSubdirectory = 0x80000000, kTextKey = 0x80000000;
// More leaves than any program carries: a tree whose entries point at each other over and
// over would otherwise be read for ever.
const size_t kMostResources = 20000;

// Bundles what every recursive call shares: the section, the RVA it loads at, the stub's name for
// messages, and the tree that leaves are appended to.
struct TreeReader {
  const std::string &section;
  uint32_t sectionRva;
  const std::string &stub;
  ResourceTree &tree;
};

[[noreturn]] void Damaged(const std::string &stub, const std::string &why) {
  throw MakerError("the stub " + stub + " has damaged resources: " + why);
}

// Throws as damage unless every byte lies in the section. The test subtracts rather than adds, so
// at + bytes cannot wrap.
uint32_t Get(const TreeReader &r, size_t at, int bytes) {
  if (at > r.section.size() || r.section.size() - at < size_t(bytes)) Damaged(r.stub, "a record passes its end");
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = v << 8 | uint8_t(r.section[at + i]);
  return v;
}

// Without the top bit the field is an id, which must fit 16 bits. With it, the low 31 bits locate
// a length-prefixed UTF-16 text, and each unit's read is range-checked.
ResourceKey ReadKey(const TreeReader &r, uint32_t field) {
  ResourceKey key;
  if (!(field & kTextKey)) {
    if (field > 0xFFFF) Damaged(r.stub, "an id above 65535");
    key.id = uint16_t(field);
    return key;
  }
  key.isText = true;
  size_t at = field & ~kTextKey;
  uint32_t length = Get(r, at, 2);
  for (uint32_t i = 0; i < length; i++) key.text += char16_t(Get(r, at + 2 + 2 * i, 2));
  return key;
}

// path holds the keys of the levels above; a leaf is reached at the third.
void ReadDirectory(const TreeReader &r, size_t at, std::vector<ResourceKey> &path) {
  // The 16-byte header ends with the named and numbered counts, and 8-byte key/target pairs follow
  // it.
  uint32_t count = Get(r, at + 12, 2) + Get(r, at + 14, 2);
  for (uint32_t i = 0; i < count; i++) {
    size_t entry = at + 16 + 8 * size_t(i);
    path.push_back(ReadKey(r, Get(r, entry, 4)));
    uint32_t target = Get(r, entry + 4, 4);
    // Directories are allowed only above depth 3 and leaves only at it, which bounds the recursion
    // to three levels even when entries point back at the root.
    if ((target & kSubdirectory) != 0) {
      if (path.size() == 3) Damaged(r.stub, "a directory below the languages");
      ReadDirectory(r, target & ~kSubdirectory, path);
    } else {
      if (path.size() != 3) Damaged(r.stub, "a leaf above the languages");
      // Checked before each add, so a tree whose directories share or repeat entries stops at the
      // limit.
      if (r.tree.resources.size() == kMostResources) Damaged(r.stub, "more than 20,000 resources");
      // The data entry holds an RVA, a size and a code page, e.g. with sectionRva 0x5000 an RVA of
      // 0x5100 is offset 0x100, and that offset plus the size must stay within the section.
      uint32_t rva = Get(r, target, 4), size = Get(r, target + 4, 4);
      if (rva < r.sectionRva || rva - r.sectionRva > r.section.size() ||
          r.section.size() - (rva - r.sectionRva) < size)
        Damaged(r.stub, "a resource's bytes lie outside the section");
      Resource leaf;
      leaf.type = path[0];
      leaf.name = path[1];
      leaf.language = path[2];
      leaf.codePage = Get(r, target + 8, 4);
      leaf.data = r.section.substr(rva - r.sectionRva, size);
      r.tree.resources.push_back(leaf);
    }
    path.pop_back();
  }
}

void Put(std::string &b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) b[at + i] = char(v >> (8 * i) & 0xFF);
}

using Languages = std::map<ResourceKey, const Resource *>;
using Names = std::map<ResourceKey, Languages>;
using Types = std::map<ResourceKey, Names>;
}  // namespace

// The root's header fields are kept once and later stamped on every directory written.
ResourceTree ReadResourceTree(const std::string &section, uint32_t sectionRva, const std::string &stub) {
  ResourceTree tree;
  TreeReader reader{section, sectionRva, stub, tree};
  tree.characteristics = Get(reader, 0, 4);
  tree.timeStamp = Get(reader, 4, 4);
  tree.majorVersion = uint16_t(Get(reader, 8, 2));
  tree.minorVersion = uint16_t(Get(reader, 10, 2));
  std::vector<ResourceKey> path;
  ReadDirectory(reader, 0, path);
  return tree;
}

std::string WriteResourceTree(const ResourceTree &tree, uint32_t sectionRva, const std::string &stub) {
  Types types;
  for (const Resource &leaf : tree.resources) {
    // The nested maps sort every level and catch a duplicate, which a directory cannot hold.
    const Resource *&slot = types[leaf.type][leaf.name][leaf.language];
    if (slot) throw MakerError("the stub " + stub + " holds a resource twice (the same type, name and language)");
    slot = &leaf;
  }
  // Where each part begins: directories, data entries, texts, bytes.
  size_t directories = 16 + 8 * types.size();
  // Each directory takes 16 bytes plus 8 per entry.
  for (const auto &type : types) {
    directories += 16 + 8 * type.second.size();
    for (const auto &name : type.second) directories += 16 + 8 * name.second.size();
  }
  // Each leaf gets a 16-byte data entry. Each text takes 2 bytes of length plus 2 per unit.
  size_t texts = directories + 16 * tree.resources.size(), textsEnd = texts;
  for (const auto &type : types) {
    if (type.first.isText) textsEnd += 2 + 2 * type.first.text.size();
    for (const auto &name : type.second) {
      if (name.first.isText) textsEnd += 2 + 2 * name.first.text.size();
      for (const auto &language : name.second)
        if (language.first.isText) textsEnd += 2 + 2 * language.first.text.size();
    }
  }
  // e.g. a textsEnd of 0x1A2 puts the first leaf's bytes at 0x1A8.
  size_t bytesAt = (textsEnd + 7) & ~size_t(7), end = bytesAt;
  for (const Resource &leaf : tree.resources) end = ((end + 7) & ~size_t(7)) + leaf.data.size();
  // Offsets past 31 bits would collide with the subdirectory and text flags.
  if (end > 0x7FFFFFFF) throw MakerError("the resources would pass 2 GB");
  std::string out(end, '\0');

  size_t nextDirectory = 0, nextEntry = directories, nextText = texts, nextBytes = bytesAt;
  // Claims the next directory's space and stamps the header; its counts and entries are filled in
  // by the caller.
  auto directory = [&](size_t count) {
    size_t at = nextDirectory;
    nextDirectory += 16 + 8 * count;
    Put(out, at, tree.characteristics, 4);
    Put(out, at + 4, tree.timeStamp, 4);
    Put(out, at + 8, tree.majorVersion, 2);
    Put(out, at + 10, tree.minorVersion, 2);
    return at;
  };
  // Named entries first, then numbered, each in order: a map's order is that.
  auto key = [&](size_t directoryAt, size_t index, const ResourceKey &k) {
    if (!k.isText) {
      Put(out, directoryAt + 16 + 8 * index, k.id, 4);
      return;
    }
    // The text's length and units are written at the next text slot, whose offset is stored with
    // the top bit set.
    Put(out, directoryAt + 16 + 8 * index, kTextKey | uint32_t(nextText), 4);
    Put(out, nextText, uint32_t(k.text.size()), 2);
    for (size_t i = 0; i < k.text.size(); i++) Put(out, nextText + 2 + 2 * i, k.text[i], 2);
    nextText += 2 + 2 * k.text.size();
  };
  auto counts = [&](size_t directoryAt, size_t named, size_t all) {
    Put(out, directoryAt + 12, uint32_t(named), 2);
    Put(out, directoryAt + 14, uint32_t(all - named), 2);
  };
  auto namedCount = [](const auto &map) {
    size_t n = 0;
    for (const auto &item : map) n += item.first.isText;
    return n;
  };

  // Breadth first: the root, every type's directory, every name's directory.
  size_t root = directory(types.size());
  counts(root, namedCount(types), types.size());
  std::vector<size_t> typeAt;
  size_t index = 0;
  for (const auto &type : types) {
    typeAt.push_back(directory(type.second.size()));
    key(root, index, type.first);
    // Directories are claimed in loop order, so each type's offset is already known when its root
    // entry is written.
    Put(out, root + 16 + 8 * index + 4, kSubdirectory | uint32_t(typeAt.back()), 4);
    counts(typeAt.back(), namedCount(type.second), type.second.size());
    index++;
  }
  index = 0;
  // Walks the types in the same map order, so index pairs each type with its entry in typeAt.
  for (const auto &type : types) {
    size_t nameIndex = 0;
    for (const auto &name : type.second) {
      size_t at = directory(name.second.size());
      key(typeAt[index], nameIndex, name.first);
      Put(out, typeAt[index] + 16 + 8 * nameIndex + 4, kSubdirectory | uint32_t(at), 4);
      counts(at, namedCount(name.second), name.second.size());
      size_t languageIndex = 0;
      for (const auto &language : name.second) {
        key(at, languageIndex, language.first);
        // This target has no top bit: it is the offset of a data entry, which itself holds an RVA,
        // the section's RVA plus the bytes' offset.
        Put(out, at + 16 + 8 * languageIndex + 4, uint32_t(nextEntry), 4);
        const Resource &leaf = *language.second;
        nextBytes = (nextBytes + 7) & ~size_t(7);
        Put(out, nextEntry, sectionRva + uint32_t(nextBytes), 4);
        Put(out, nextEntry + 4, uint32_t(leaf.data.size()), 4);
        Put(out, nextEntry + 8, leaf.codePage, 4);
        // Overwrites exactly the leaf's length of zero bytes in place.
        out.replace(nextBytes, leaf.data.size(), leaf.data);
        nextEntry += 16;
        nextBytes += leaf.data.size();
        languageIndex++;
      }
      nameIndex++;
    }
    index++;
  }
  return out;
}
