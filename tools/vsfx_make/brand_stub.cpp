// --icon and --version: the Windows stub with the author's icon and version texts, made in
// memory and checked whole before the maker writes a byte.
#include <fstream>
#include <iterator>

#include "brand.h"
#include "maker_platform.h"
#include "ui/resources/resource_ids.h"

std::string BrandedStub(const std::string &stub, const MakerOptions &options) {
  CheckVersionSettings(options.versions);
  std::vector<IconImage> images;
  if (!options.icon.empty()) images = ReadIconFile(options.icon);
  std::ifstream file(PathOf(stub), std::ios::binary);
  if (!file) throw MakerError("cannot read " + stub);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw MakerError("cannot read " + stub);
  PeImage image = ReadPeImage(bytes, stub);
  const uint32_t rva = image.sections[image.resources].rva;
  ResourceTree tree = ReadResourceTree(ResourceSectionBytes(image), rva, stub);
  // The program loads its icon by this id, for its windows and its dialogs alike.
  if (!images.empty()) ReplaceIconGroup(tree, IDI_APP, images);
  if (!options.versions.empty()) {
    bool found = false;
    for (Resource &leaf : tree.resources)
      if (!leaf.type.isText && leaf.type.id == kRtVersion) {
        leaf.data = RewriteVersionInfo(leaf.data, options.versions, stub);
        found = true;
      }
    if (!found) throw MakerError("--version: the stub " + stub + " has no version resource to change");
  }
  std::string branded = ReplaceResourceSection(image, WriteResourceTree(tree, rva, stub));
  // The level is raised where the manifest now lies, before the checksum is taken.
  if (options.admin) {
    LevelPatch level = FindLevelToRaiseIn(branded, stub);
    branded.replace(level.offset, level.bytes.size(), level.bytes);
  }
  SetPeChecksum(image, branded);
  return branded;
}
