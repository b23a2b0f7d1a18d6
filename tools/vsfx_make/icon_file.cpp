// An .ico file (a directory of images, then the images) and the icon group made of it. In a
// program the images become RT_ICON resources and the directory an RT_GROUP_ICON, whose
// entries name those resources by id instead of giving file offsets.
#include <fstream>
#include <iterator>
#include <set>

#include "brand.h"
#include "maker_platform.h"

namespace {
const size_t kIconDirectory = 6, kIconEntry = 16, kGroupEntry = 14;
// A DIB image starts with a BITMAPINFOHEADER (40 bytes); a PNG one with its signature.
const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);
const uint32_t kInfoHeaderSize = 40;

uint32_t Get(const std::string &b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = v << 8 | uint8_t(b[at + i]);
  return v;
}

[[noreturn]] void Refuse(const std::string &path, const std::string &why) {
  throw MakerError("--icon " + path + ": " + why);
}
}  // namespace

std::vector<IconImage> ReadIconFile(const std::string &path) {
  std::ifstream file(PathOf(path), std::ios::binary);
  if (!file) Refuse(path, "cannot be read");
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) Refuse(path, "cannot be read");
  if (bytes.size() < kIconDirectory || Get(bytes, 0, 2) != 0 || Get(bytes, 2, 2) != 1)
    Refuse(path, "is no icon file (.ico)");
  size_t count = Get(bytes, 4, 2);
  if (count == 0) Refuse(path, "holds no image");
  if (bytes.size() < kIconDirectory + kIconEntry * count)
    Refuse(path, "is cut short: its directory lists " + std::to_string(count) + " images");
  std::vector<IconImage> images;
  for (size_t i = 0; i < count; i++) {
    size_t entry = kIconDirectory + kIconEntry * i;
    uint64_t size = Get(bytes, entry + 8, 4), at = Get(bytes, entry + 12, 4);
    std::string which = "image " + std::to_string(i + 1);
    if (size == 0 || at + size > bytes.size())
      Refuse(path, which + " (" + std::to_string(size) + " bytes at " + std::to_string(at) +
                       ") passes the end of the file (" + std::to_string(bytes.size()) + " bytes)");
    IconImage image;
    image.width = uint8_t(bytes[entry]);
    image.height = uint8_t(bytes[entry + 1]);
    image.colours = uint8_t(bytes[entry + 2]);
    image.planes = uint16_t(Get(bytes, entry + 4, 2));
    image.bitCount = uint16_t(Get(bytes, entry + 6, 2));
    image.data = bytes.substr(at, size);
    // Some writers leave planes and depth at 0 in the directory; Windows picks an image by
    // its depth, so take them from the image itself.
    if (image.data.compare(0, kPngSignature.size(), kPngSignature) == 0) {
      if (image.bitCount == 0) image.bitCount = 32;
    } else if (image.data.size() >= kInfoHeaderSize && Get(image.data, 0, 4) == kInfoHeaderSize) {
      if (image.bitCount == 0) image.bitCount = uint16_t(Get(image.data, 14, 2));
    } else {
      Refuse(path, which + " is neither a PNG nor a bitmap (DIB) image");
    }
    if (image.planes == 0) image.planes = 1;
    images.push_back(image);
  }
  return images;
}

void ReplaceIconGroup(ResourceTree &tree, uint16_t groupId, const std::vector<IconImage> &images) {
  ResourceKey group;
  group.id = groupId;
  ResourceKey language;  // neutral, unless the group replaced had another
  std::set<uint16_t> dropped;
  std::vector<Resource> kept;
  for (const Resource &leaf : tree.resources) {
    if (!leaf.type.isText && leaf.type.id == kRtGroupIcon && leaf.name == group) {
      language = leaf.language;
      for (size_t i = 0; kIconDirectory + kGroupEntry * (i + 1) <= leaf.data.size() &&
                         i < Get(leaf.data, 4, 2); i++)
        dropped.insert(uint16_t(Get(leaf.data, kIconDirectory + kGroupEntry * i + 12, 2)));
      continue;
    }
    kept.push_back(leaf);
  }
  // An image another group still lists stays; the group's own are dropped.
  std::set<uint16_t> used;
  tree.resources.clear();
  for (const Resource &leaf : kept) {
    bool icon = !leaf.type.isText && leaf.type.id == kRtIcon;
    if (icon && !leaf.name.isText && dropped.count(leaf.name.id)) continue;
    if (icon && !leaf.name.isText) used.insert(leaf.name.id);
    tree.resources.push_back(leaf);
  }

  std::string directory;
  Put16(directory, 0);
  Put16(directory, 1);
  Put16(directory, uint32_t(images.size()));
  uint32_t next = 1;
  for (const IconImage &image : images) {
    while (used.count(uint16_t(next))) next++;
    if (next > 0xFFFF) throw MakerError("--icon: no icon id is left free in the stub");
    Resource leaf;
    leaf.type.id = kRtIcon;
    leaf.name.id = uint16_t(next);
    leaf.language = language;
    leaf.data = image.data;
    tree.resources.push_back(leaf);
    directory += char(image.width);
    directory += char(image.height);
    directory += char(image.colours);
    directory += '\0';
    Put16(directory, image.planes);
    Put16(directory, image.bitCount);
    Put32(directory, uint32_t(image.data.size()));
    Put16(directory, next);
    next++;
  }
  Resource leaf;
  leaf.type.id = kRtGroupIcon;
  leaf.name = group;
  leaf.language = language;
  leaf.data = directory;
  tree.resources.push_back(leaf);
}
