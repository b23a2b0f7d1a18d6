// A small ZIP writer for tests: every header field can be set by hand, so an archive can carry
// exactly the fault a test is about (wrong CRC, bogus offset, refused method, module prefix...).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ZipEntry {
  std::string name;
  std::string data;               // the bytes stored as the entry's compressed data
  uint16_t method = 0;            // central header
  int localMethod = -1;           // -1: the central method
  uint16_t flags = 0;             // bit 3 is set by dataDescriptor
  uint8_t specVersion = 20;       // low byte of "version made by"
  uint8_t hostSystem = 3;         // high byte of "version made by"
  uint8_t versionNeeded = 20;
  uint8_t versionNeededHigh = 0;
  uint16_t dosTime = 0x6000;      // 12:00:00
  uint16_t dosDate = 0x5821;      // 2024-01-01
  uint32_t externalAttributes = 0;
  bool dataDescriptor = false;    // zero CRC and sizes locally, a descriptor after the data
  int64_t crc = -1;               // -1: the CRC-32 of uncompressed (or of data)
  std::string uncompressed;       // for method 8: the plain bytes, for the CRC and the size
  std::string localName;          // empty: the central name
  std::string extra;
  std::string comment;
  int64_t localOffset = -1;       // -1: where the local header really is
};

struct ZipArchive {
  std::string prefix;                      // the module bytes in front of the archive
  std::vector<ZipEntry> entries;
  std::string comment;
  bool offsetsFromFileStart = false;       // every offset counts from the file's first byte
  bool localOffsetsFromFileStart = false;  // only the local-header offsets do
  int entryCount = -1;                     // -1: the number of entries
  int64_t centralOffset = -1;              // -1: the real (archive- or file-relative) offset
  int64_t centralSize = -1;
  int commentLength = -1;                  // -1: the comment's length
};

std::string BuildZip(const ZipArchive &archive);
uint32_t Crc32Of(const std::string &data);
std::string PatternBytes(size_t count, uint32_t seed = 1);  // reproducible, not compressible

// A signed Windows program's layout: PeHeader() is the start of a module (a PE32 or PE32+
// header, kPeHeaderSize bytes, then anything); Sign() appends a certificate table of the
// given size and points the header's security directory at it, as Authenticode does.
constexpr size_t kPeHeaderSize = 512;
std::string PeHeader(bool pe32Plus);
std::string Sign(std::string module, size_t tableSize, bool pe32Plus);

// A stored entry with the defaults above, and an archive of the given entries.
ZipEntry Stored(const std::string &name, const std::string &data);
ZipArchive Archive(std::vector<ZipEntry> entries);
