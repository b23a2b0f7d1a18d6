/*
 * Writes ZIP archives byte by byte from ZipEntry and ZipArchive descriptions: fields left at -1 or
 * empty are computed, and any other value is written as given. BuildZip lays out the prefix, then
 * each local header with its data and optional descriptor, then the central directory, then the
 * end record. Offsets count from the archive's start unless the archive asks for file-relative
 * ones. PeHeader and Sign make a module with a certificate table to sit in front of an archive.
 */
#include "support/zip_builder.h"

#include <zlib.h>

namespace {
// Little-endian, as ZIP and PE fields are.
void Put16(std::string &out, uint32_t value) {
  out.push_back(char(value & 0xFF));
  out.push_back(char((value >> 8) & 0xFF));
}
void Put32(std::string &out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
const std::string &PlainBytes(const ZipEntry &entry) {
  // For methods 8 and 14 the plain bytes are uncompressed even when it is empty; otherwise they
  // are uncompressed if given, else data.
  return entry.method == 8 || entry.method == 14 || !entry.uncompressed.empty() ? entry.uncompressed : entry.data;
}
}  // namespace

uint32_t Crc32Of(const std::string &data) {
  // zlib's CRC-32 started from 0, the value ZIP headers carry.
  return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
}

std::string PatternBytes(size_t count, uint32_t seed) {
  std::string bytes(count, 0);
  // The seed is scrambled once; then a linear congruential step yields each byte from the state's
  // top 8 bits, so equal seeds give equal bytes.
  uint32_t state = seed * 2654435761u + 1;
  for (char &c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = char(state >> 24);
  }
  return bytes;
}

ZipEntry Stored(const std::string &name, const std::string &data) {
  ZipEntry entry;
  entry.name = name;
  entry.data = data;
  return entry;
}

ZipArchive Archive(std::vector<ZipEntry> entries) {
  ZipArchive archive;
  archive.entries = std::move(entries);
  return archive;
}

std::string BuildZip(const ZipArchive &archive) {
  std::string out = archive.prefix;
  // Offsets count from the archive's start, after prefix; allBase and localBase add the prefix
  // back per the two flags. With a 512-byte prefix the first local offset is 0, or 512 under
  // either flag.
  const uint32_t base = uint32_t(archive.prefix.size());
  const uint32_t allBase = archive.offsetsFromFileStart ? base : 0;
  const uint32_t localBase = archive.offsetsFromFileStart || archive.localOffsetsFromFileStart ? base : 0;
  std::vector<uint32_t> localOffsets;

  for (const ZipEntry &entry : archive.entries) {
    const std::string &plain = PlainBytes(entry);
    const uint32_t crc = entry.crc >= 0 ? uint32_t(entry.crc) : Crc32Of(plain);
    // Bit 3 tells readers that CRC and sizes follow the data, so the local header carries zeros
    // for them.
    const uint16_t flags = entry.flags | (entry.dataDescriptor ? 0x08 : 0);
    const std::string &localName = entry.localName.empty() ? entry.name : entry.localName;
    // Stored relative to base; localBase is added when the central header is written.
    localOffsets.push_back(uint32_t(out.size()) - base);
    Put32(out, 0x04034B50);
    out.push_back(char(entry.versionNeeded));
    out.push_back(char(entry.versionNeededHigh));
    Put16(out, flags);
    Put16(out, entry.localMethod >= 0 ? uint32_t(entry.localMethod) : entry.method);
    Put16(out, entry.dosTime);
    Put16(out, entry.dosDate);
    Put32(out, entry.dataDescriptor ? 0 : crc);
    Put32(out, entry.dataDescriptor ? 0 : uint32_t(entry.data.size()));
    Put32(out, entry.dataDescriptor ? 0 : uint32_t(plain.size()));
    Put16(out, uint32_t(localName.size()));
    // The same extra field goes into both the local and the central header.
    Put16(out, uint32_t(entry.extra.size()));
    out += localName;
    out += entry.extra;
    out += entry.data;
    if (entry.dataDescriptor) {
      Put32(out, 0x08074B50);
      Put32(out, crc);
      Put32(out, uint32_t(entry.data.size()));
      Put32(out, uint32_t(plain.size()));
    }
  }

  const uint32_t centralStart = uint32_t(out.size()) - base;
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    const ZipEntry &entry = archive.entries[i];
    const std::string &plain = PlainBytes(entry);
    Put32(out, 0x02014B50);
    out.push_back(char(entry.specVersion));
    out.push_back(char(entry.hostSystem));
    out.push_back(char(entry.versionNeeded));
    out.push_back(char(entry.versionNeededHigh));
    Put16(out, entry.flags | (entry.dataDescriptor ? 0x08 : 0));
    Put16(out, entry.method);
    Put16(out, entry.dosTime);
    Put16(out, entry.dosDate);
    Put32(out, entry.crc >= 0 ? uint32_t(entry.crc) : Crc32Of(plain));
    Put32(out, uint32_t(entry.data.size()));
    Put32(out, uint32_t(plain.size()));
    Put16(out, uint32_t(entry.name.size()));
    Put16(out, uint32_t(entry.extra.size()));
    Put16(out, uint32_t(entry.comment.size()));
    // Disk number start and internal attributes, always 0.
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, entry.externalAttributes);
    Put32(out, entry.localOffset >= 0 ? uint32_t(entry.localOffset) : localOffsets[i] + localBase);
    out += entry.name;
    out += entry.extra;
    out += entry.comment;
  }
  const uint32_t centralSize = uint32_t(out.size()) - base - centralStart;

  // Overrides let the end record disagree with the real directory; the count fills both the
  // this-disk and total fields.
  const uint32_t count = archive.entryCount >= 0 ? uint32_t(archive.entryCount)
                                                 : uint32_t(archive.entries.size());
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, count);
  Put16(out, count);
  Put32(out, archive.centralSize >= 0 ? uint32_t(archive.centralSize) : centralSize);
  Put32(out, archive.centralOffset >= 0 ? uint32_t(archive.centralOffset) : centralStart + allBase);
  Put16(out, archive.commentLength >= 0 ? uint32_t(archive.commentLength)
                                        : uint32_t(archive.comment.size()));
  out += archive.comment;
  return out;
}

std::string PeHeader(bool pe32Plus) {
  // Zero-filled; the DOS signature is followed at 0x3C by the PE signature's offset, 0x80.
  std::string h(kPeHeaderSize, '\0');
  h[0] = 'M';
  h[1] = 'Z';
  const size_t pe = 0x80;
  h[0x3C] = char(pe);
  h.replace(pe, 4, std::string("PE\0\0", 4));
  const size_t optionalSize = pe32Plus ? 240 : 224;
  // SizeOfOptionalHeader sits 16 bytes into the 20-byte COFF header, which the optional header
  // follows.
  h[pe + 4 + 16] = char(optionalSize);
  const size_t optional = pe + 4 + 20;
  // Optional-header magic 0x10B for PE32 or 0x20B for PE32+, written as two bytes.
  h[optional] = 0x0B;
  h[optional + 1] = pe32Plus ? 0x02 : 0x01;
  // Data directories start 96 or 112 bytes into the optional header, and NumberOfRvaAndSizes is
  // the field just before them.
  const size_t directories = pe32Plus ? 112 : 96;
  h[optional + directories - 4] = 16;  // NumberOfRvaAndSizes
  return h;
}

std::string Sign(std::string module, size_t tableSize, bool pe32Plus) {
  // Data directory 4, at 8 bytes per directory, is the security directory: its file offset becomes
  // the module's size, where the table is appended, and its size becomes tableSize.
  const size_t entry = 0x80 + 4 + 20 + (pe32Plus ? 112 : 96) + 4 * 8;
  const uint32_t values[2] = {uint32_t(module.size()), uint32_t(tableSize)};
  for (int v = 0; v < 2; v++)
    for (int i = 0; i < 4; i++) module[entry + 4 * v + i] = char(values[v] >> (8 * i));
  // A certificate table holds DER data; make it hold end-record signatures too, which only
  // a search that stops at the table's start passes over.
  std::string table = PatternBytes(tableSize, 9);
  // Signatures go every 5000 bytes from offset 100, while more than 22 bytes follow, the size of a
  // minimal end record.
  for (size_t at = 100; at + 22 < tableSize; at += 5000) table.replace(at, 4, std::string("PK\x05\x06", 4));
  return module + table;
}
