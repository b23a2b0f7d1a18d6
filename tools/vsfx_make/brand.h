// The author's icon and version texts in a Windows stub (--icon, --version KEY=VALUE): the
// stub's resource section is read, changed and written anew, and the image laid out around it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "maker.h"

// A resource's type, name or language: a number, or a text (UTF-16 code units) when isText.
struct ResourceKey {
  bool isText = false;
  uint16_t id = 0;
  std::u16string text;
};
bool operator<(const ResourceKey &a, const ResourceKey &b);  // texts first, as Windows searches
bool operator==(const ResourceKey &a, const ResourceKey &b);

// One leaf of the tree (type / name / language) with its bytes, kept as they were.
struct Resource {
  ResourceKey type, name, language;
  uint32_t codePage = 0;
  std::string data;
};

// The header fields of the root directory, given to every directory written.
struct ResourceTree {
  uint32_t characteristics = 0, timeStamp = 0;
  uint16_t majorVersion = 0, minorVersion = 0;
  std::vector<Resource> resources;
};

const uint16_t kRtIcon = 3, kRtGroupIcon = 14, kRtVersion = 16;

// resource_tree.cpp: the section's bytes (it starts at sectionRva) as a tree, and back.
ResourceTree ReadResourceTree(const std::string &section, uint32_t sectionRva, const std::string &stub);
std::string WriteResourceTree(const ResourceTree &tree, uint32_t sectionRva, const std::string &stub);

// icon_file.cpp: the images of an .ico file, refused unless every one is there whole.
struct IconImage {
  uint8_t width = 0, height = 0, colours = 0;  // 0 stands for 256 pixels, or no palette
  uint16_t planes = 0, bitCount = 0;
  std::string data;  // a PNG file or a DIB (BITMAPINFOHEADER, pixels, mask), as in the .ico
};
std::vector<IconImage> ReadIconFile(const std::string &path);
// The group groupId lists these images (new RT_ICON entries); the images of the group it
// replaces are dropped.
void ReplaceIconGroup(ResourceTree &tree, uint16_t groupId, const std::vector<IconImage> &images);

// version_info.cpp: the settings checked (known key, UTF-8 text, no control character, at most
// 255 characters, a dotted-number version in range), then the VS_VERSIONINFO block rewritten
// with them; the texts not given keep the stub's values.
void CheckVersionSettings(const std::vector<VersionSetting> &settings);
std::string RewriteVersionInfo(const std::string &block, const std::vector<VersionSetting> &settings,
                               const std::string &stub);

// pe_image.cpp: a PE32 or PE32+ image and where its resource section lies.
struct PeSection {
  size_t header = 0;  // where its 40-byte header is in the file
  std::string name;
  uint32_t virtualSize = 0, rva = 0, rawSize = 0, raw = 0, characteristics = 0;
};
struct PeImage {
  std::string bytes;
  std::string name;  // the stub's file, for messages
  size_t optional = 0, directories = 0;
  uint32_t directoryCount = 0;
  uint32_t fileAlignment = 0, sectionAlignment = 0;
  std::vector<PeSection> sections;
  size_t resources = 0;  // the section that holds the resource directory, at its start
};
PeImage ReadPeImage(const std::string &bytes, const std::string &stub);
std::string ResourceSectionBytes(const PeImage &image);
// The image with section as its new resource section: the sections after it move to follow
// it, the headers say so.
std::string ReplaceResourceSection(const PeImage &image, const std::string &section);
// The checksum field of bytes (image laid out anew) set to the loader's checksum of them.
void SetPeChecksum(const PeImage &image, std::string &bytes);
