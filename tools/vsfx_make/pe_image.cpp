// A Windows stub's image with its resource section replaced. The section may grow or shrink:
// only a base-relocation section may follow it (its entries name the addresses they fix, never
// their own), and it moves to follow the new resources. Anything else behind them (another
// section, a debug directory, a signature, appended data) is refused, never moved blindly.
#include <algorithm>

#include "brand.h"

namespace {
// Indexes into the data-directory table as the PE format numbers them: resources, the certificate
// table and base relocations. Each entry is 8 bytes, an RVA and then a size.
const size_t kResourceDirectory = 2, kSecurityDirectory = 4, kRelocationDirectory = 5;
// The section flag for initialized data. A resource section carrying it counts toward the optional
// header's initialized-data total, which is adjusted when that section's raw size changes.
const uint32_t kInitializedData = 0x40;

// Little-endian reads, as PE fields are stored. No range check is made here: ReadPeImage checks
// each header's span before reading inside it.
uint32_t Get16(const std::string &b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t Get32(const std::string &b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
// Writes v little-endian over four bytes that must already exist in b.
void Set32(std::string &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = char(v >> (8 * i) & 0xFF);
}
// Rounds up in 64 bits so the sum cannot wrap, e.g. 0x1234 with alignment 0x200 gives 0x1400. A
// result past 32 bits is refused because every PE size and RVA field is 32-bit.
uint32_t AlignUp(uint64_t value, uint32_t alignment) {
  uint64_t aligned = (value + alignment - 1) / alignment * alignment;
  if (aligned > 0xFFFFFFFFu) throw MakerError("the rewritten stub would pass 4 GB");
  return uint32_t(aligned);
}

[[noreturn]] void Refuse(const std::string &stub, const std::string &why) {
  throw MakerError("the stub " + stub + " cannot take an icon or version texts: " + why);
}

// Byte offset of a directory entry, e.g. the relocation entry (index 5) sits 40 bytes into the
// table.
size_t DirectoryAt(const PeImage &image, size_t index) { return image.directories + 8 * index; }

uint32_t PeChecksum(const std::string &image);
}  // namespace

// Checks and parses the headers and keeps a copy of all the bytes. Any shape the rewrite cannot
// handle ends in Refuse, so a returned image always has a section starting at the resource
// directory's RVA.
PeImage ReadPeImage(const std::string &bytes, const std::string &stub) {
  PeImage image;
  image.bytes = bytes;
  image.name = stub;
  if (bytes.size() < 0x40) Refuse(stub, "it is too short for a PE program");
  // The DOS header's field at 0x3C gives the offset of the PE signature, and the 24 bytes from
  // there must hold the signature and the file header.
  size_t pe = Get32(bytes, 0x3C);
  if (pe > bytes.size() || bytes.size() - pe < 24 || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
    Refuse(stub, "it holds no PE header");
  // The optional header's size also places the section table, which follows it directly.
  size_t sectionCount = Get16(bytes, pe + 6), optionalSize = Get16(bytes, pe + 20);
  // A COFF symbol table is addressed by file offset, which the rewrite never adjusts.
  if (Get32(bytes, pe + 8 + 4) != 0) Refuse(stub, "it holds a symbol table (strip it)");
  image.optional = pe + 24;
  // The optional header and every 40-byte section header must fit in the file. A size of 96 is the
  // least that reaches the PE32 directory count.
  if (bytes.size() - image.optional < optionalSize + 40 * sectionCount || optionalSize < 96)
    Refuse(stub, "its headers pass the end of the file");
  uint32_t magic = Get16(bytes, image.optional);
  if (magic != 0x10B && magic != 0x20B) Refuse(stub, "its optional header is neither PE32 nor PE32+");
  // NumberOfRvaAndSizes sits at 92 in PE32 and at 108 in PE32+, whose 64-bit fields widen the
  // header. The directory table follows it.
  size_t counted = magic == 0x20B ? 108 : 92;
  image.directories = image.optional + counted + 4;
  image.directoryCount = Get32(bytes, image.optional + counted);
  if (image.directoryCount <= kRelocationDirectory || image.directories + 8 * image.directoryCount >
                                                          image.optional + optionalSize)
    Refuse(stub, "its header has no room for the resource and relocation directories");
  // Both alignments must be nonzero powers of two, with the memory one at least the file one, as
  // AlignUp and the new layout assume.
  image.sectionAlignment = Get32(bytes, image.optional + 32);
  image.fileAlignment = Get32(bytes, image.optional + 36);
  if (image.fileAlignment == 0 || image.sectionAlignment < image.fileAlignment ||
      (image.fileAlignment & (image.fileAlignment - 1)) || (image.sectionAlignment & (image.sectionAlignment - 1)))
    Refuse(stub, "its alignments are not powers of two");

  // A directory pointing into the middle of a section matches no section start and is refused.
  uint32_t resourceRva = Get32(bytes, DirectoryAt(image, kResourceDirectory));
  bool found = false;
  for (size_t i = 0; i < sectionCount; i++) {
    PeSection section;
    section.header = image.optional + optionalSize + 40 * i;
    // c_str() stops the 8-byte name at its first NUL, e.g. ".rsrc" padded with three zeros becomes
    // ".rsrc".
    section.name = std::string(bytes, section.header, 8).c_str();
    section.virtualSize = Get32(bytes, section.header + 8);
    section.rva = Get32(bytes, section.header + 12);
    section.rawSize = Get32(bytes, section.header + 16);
    section.raw = Get32(bytes, section.header + 20);
    section.characteristics = Get32(bytes, section.header + 36);
    if (section.rawSize && (section.raw > bytes.size() || bytes.size() - section.raw < section.rawSize))
      Refuse(stub, "its section " + section.name + " passes the end of the file");
    // A resource RVA of 0 means there is no directory, so no section is taken for it.
    if (resourceRva != 0 && section.rva == resourceRva) {
      image.resources = i;
      found = true;
    }
    image.sections.push_back(section);
  }
  if (!found) Refuse(stub, "no section starts with its resource directory");
  return image;
}

// Only the directory's size is taken, not the padded raw size. Offsets inside the tree count from
// the section's start, since the section begins at the directory.
std::string ResourceSectionBytes(const PeImage &image) {
  const PeSection &section = image.sections[image.resources];
  uint32_t size = Get32(image.bytes, DirectoryAt(image, kResourceDirectory) + 4);
  if (size > section.rawSize) Refuse(image.name, "its resource directory is larger than its section");
  return image.bytes.substr(section.raw, size);
}

// Every check runs before any byte is copied. The output keeps the old bytes up to the resource
// section, adds the new section padded to the file alignment, then appends each following
// relocation section at the next offset and RVA.
std::string ReplaceResourceSection(const PeImage &image, const std::string &section) {
  const PeSection &resources = image.sections[image.resources];
  const std::string &old = image.bytes;
  uint32_t relocationRva = Get32(old, DirectoryAt(image, kRelocationDirectory));
  std::vector<size_t> moved;
  uint64_t fileEnd = 0;
  for (size_t i = 0; i < image.sections.size(); i++) {
    const PeSection &s = image.sections[i];
    // fileEnd is the furthest byte any section's raw data reaches. Bytes past it are not described
    // by any header.
    if (s.rawSize) fileEnd = std::max<uint64_t>(fileEnd, uint64_t(s.raw) + s.rawSize);
    // Sections below the resources in memory stay as they are. One above them must be the
    // relocation section and must also lie after the resources in the file, because it is appended
    // after the new bytes.
    if (i == image.resources || s.rva < resources.rva) continue;
    if (s.rva != relocationRva || s.raw < resources.raw)
      Refuse(image.name, "the section " + s.name + " follows its resources and cannot move");
    moved.push_back(i);
  }
  if (fileEnd != old.size())
    Refuse(image.name, "it holds data after its sections (a signature, an archive): give the stub itself");
  if (Get32(old, DirectoryAt(image, kSecurityDirectory) + 4) != 0)
    Refuse(image.name, "it is signed: brand the stub first, then sign the result");
  // Only the relocation directory's RVA is updated when sections move, so any other directory with
  // data must point below the resources.
  for (size_t d = 0; d < image.directoryCount; d++) {
    uint32_t rva = Get32(old, DirectoryAt(image, d)), size = Get32(old, DirectoryAt(image, d) + 4);
    if (d != kResourceDirectory && d != kRelocationDirectory && d != kSecurityDirectory && size &&
        rva >= resources.rva)
      Refuse(image.name, "its data directory " + std::to_string(d) + " lies behind its resources");
  }

  // e.g. 0x1234 new bytes with a file alignment of 0x200 give a raw size of 0x1400, zero-filled,
  // and a virtual size of 0x1234.
  uint32_t rawSize = AlignUp(section.size(), image.fileAlignment);
  std::string out = old.substr(0, resources.raw) + section;
  out.resize(uint64_t(resources.raw) + rawSize, '\0');
  Set32(out, resources.header + 8, uint32_t(section.size()));
  Set32(out, resources.header + 16, rawSize);
  Set32(out, DirectoryAt(image, kResourceDirectory) + 4, uint32_t(section.size()));
  // e.g. resources at 0x5000 holding 0x1234 bytes, with 0x1000 section alignment, move the next
  // section to 0x7000.
  uint32_t nextRva = AlignUp(uint64_t(resources.rva) + section.size(), image.sectionAlignment);
  for (size_t i : moved) {
    const PeSection &s = image.sections[i];
    Set32(out, s.header + 12, nextRva);
    Set32(out, s.header + 20, uint32_t(out.size()));
    // The directory's size stays the same, because the section's bytes are copied unchanged.
    Set32(out, DirectoryAt(image, kRelocationDirectory), nextRva);
    out.append(old, s.raw, s.rawSize);
    // The RVA steps by the virtual size, or by the raw size when that is zero.
    nextRva = AlignUp(uint64_t(nextRva) + (s.virtualSize ? s.virtualSize : s.rawSize), image.sectionAlignment);
  }
  // The image ends where its last section does in memory, whichever that is.
  uint32_t imageEnd = 0;
  // The headers are read back from out, so the resized and moved sections count with their new
  // values.
  for (const PeSection &s : image.sections) {
    uint32_t rva = Get32(out, s.header + 12), size = Get32(out, s.header + 8);
    imageEnd = std::max(imageEnd, AlignUp(uint64_t(rva) + (size ? size : Get32(out, s.header + 16)),
                                          image.sectionAlignment));
  }
  // SizeOfImage sits at optional header +56 and the checksum at +64.
  Set32(out, image.optional + 56, imageEnd);
  // SizeOfInitializedData (+8) follows raw sizes, so it changes by the difference only when the
  // resources counted as initialized data.
  if (resources.characteristics & kInitializedData)
    Set32(out, image.optional + 8, Get32(out, image.optional + 8) - resources.rawSize + rawSize);
  return out;
}

void SetPeChecksum(const PeImage &image, std::string &bytes) {
  Set32(bytes, image.optional + 64, 0);
  Set32(bytes, image.optional + 64, PeChecksum(bytes));
}

// The loader's checksum: 16-bit words summed with their carries folded back in, the checksum
// field counted as zero (cleared above), plus the length. Over the stub only: the archive
// follows it, and a signing tool sets the checksum of the whole file anew.
namespace {
uint32_t PeChecksum(const std::string &image) {
  uint64_t sum = 0;
  // Bytes are paired little-endian, and an odd last byte forms a word on its own.
  for (size_t at = 0; at < image.size(); at += 2) {
    uint32_t word = uint8_t(image[at]) | (at + 1 < image.size() ? uint32_t(uint8_t(image[at + 1])) << 8 : 0);
    sum += word;
    // Folding right after each add keeps sum at most 0xFFFF, e.g. 0xFFFF + 2 = 0x10001 folds to
    // 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return uint32_t(sum + image.size());
}
}  // namespace
