// An existing ZIP archive taken as it is: its entries' bytes are kept, only the end record's
// comment is replaced by the script.
#include <cstring>

#include "maker.h"

namespace {
uint32_t U16(const std::string &b, size_t at) {
  return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t U32(const std::string &b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
}  // namespace

Archive ReadZipArchive(const std::string &path) {
  std::string file = ReadFileBytes(path);
  // The end record nearest the end whose comment reaches exactly to the end of the file.
  size_t end = std::string::npos;
  for (size_t i = file.size() >= 22 ? file.size() - 22 : std::string::npos;
       i != std::string::npos && file.size() - i <= 22 + 65535; i--) {
    if (std::memcmp(file.data() + i, "PK\x05\x06", 4) == 0 && i + 22 + U16(file, i + 20) == file.size()) {
      end = i;
      break;
    }
    if (i == 0) break;
  }
  if (end == std::string::npos) throw MakerError(path + " is not a ZIP archive (no end record)");
  uint32_t count = U16(file, end + 10), size = U32(file, end + 12), offset = U32(file, end + 16);
  if (count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF)
    throw MakerError(path + " is a ZIP64 archive, which the stub does not read");
  if (uint64_t(offset) + size > end) throw MakerError(path + " has a damaged central directory");
  size_t prefix = end - (size_t(offset) + size);

  Archive archive;
  archive.comment = file.substr(end + 22);
  archive.bytes = file.substr(prefix, end + 22 - prefix);
  archive.bytes[archive.bytes.size() - 2] = 0;  // the comment is written anew
  archive.bytes[archive.bytes.size() - 1] = 0;

  size_t at = prefix + offset;
  for (uint32_t i = 0; i < count; i++) {
    if (at + 46 > end || std::memcmp(file.data() + at, "PK\x01\x02", 4) != 0)
      throw MakerError(path + " has a damaged central directory");
    uint32_t nameLength = U16(file, at + 28);
    size_t next = at + 46 + nameLength + U16(file, at + 30) + U16(file, at + 32);
    if (next > end) throw MakerError(path + " has a damaged central directory");
    ExpectedEntry entry;
    entry.name = file.substr(at + 46, nameLength);
    entry.isFolder = !entry.name.empty() && entry.name.back() == '/';
    archive.entries.push_back(entry);
    at = next;
  }
  return archive;
}

namespace {
void Set32(std::string &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = char((v >> (8 * i)) & 0xFF);
}
}  // namespace

std::string WithComment(const Archive &archive, const std::string &comment, uint32_t prefix) {
  std::string bytes = archive.bytes;
  // Offsets counted from the start of the whole file, as other ZIP tools expect of a
  // self-extractor; the stub reads both forms.
  size_t end = bytes.size() - 22;
  uint32_t centralOffset = U32(bytes, end + 16);
  size_t at = centralOffset;
  for (uint32_t i = 0, count = U16(bytes, end + 10); i < count; i++) {
    Set32(bytes, at + 42, U32(bytes, at + 42) + prefix);
    at += 46 + U16(bytes, at + 28) + U16(bytes, at + 30) + U16(bytes, at + 32);
  }
  Set32(bytes, end + 16, centralOffset + prefix);
  at = bytes.size() - 2;
  bytes[at] = char(comment.size() & 0xFF);
  bytes[at + 1] = char(comment.size() >> 8);
  return bytes + comment;
}
