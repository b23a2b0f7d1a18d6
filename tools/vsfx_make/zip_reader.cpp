// An existing ZIP archive taken as it is: its entries' bytes are copied, only the end record's
// comment is replaced by the script. Only its tail is held in memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "maker.h"

namespace {
uint32_t U16(const std::string &b, size_t at) {
  return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t U32(const std::string &b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
void Set32(std::string &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Closes the descriptor however the reading ends.
struct InputFile {
  int fd;
  explicit InputFile(const std::string &path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~InputFile() {
    if (fd >= 0) close(fd);
  }
};

std::string ReadAt(int fd, const std::string &path, uint64_t at, size_t size) {
  std::string bytes(size, '\0');
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, &bytes[done], size - done, off_t(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw MakerError("cannot read " + path + (n < 0 ? ": " + std::string(std::strerror(errno)) : ": it got shorter"));
    done += size_t(n);
  }
  return bytes;
}

// What the stub cannot extract, said before anything is written: the engine would only
// report it entry by entry, and an encrypted entry without a password looks like a failure.
void CheckEntry(const std::string &path, const std::string &name, uint32_t flags, uint32_t method,
                const MakerOptions &options) {
  if (method == 99)
    throw MakerError(path + ": the entry \"" + name + "\" is AES-encrypted, which the stub does not "
                     "support (only traditional ZIP encryption)");
  if (method != 0 && method != 8)
    throw MakerError(path + ": the entry \"" + name + "\" uses compression method " +
                     std::to_string(method) + "; the stub extracts only stored and deflated entries");
  if ((flags & 1) && !options.hasPassword)
    throw MakerError(path + " is encrypted (\"" + name + "\" among others): give its password with "
                     "--password, so that the result can be checked");
}
}  // namespace

ZipInput ReadZipInput(const std::string &path, const MakerOptions &options) {
  InputFile file(path);
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0)
    throw MakerError("cannot read " + path + ": " + std::strerror(errno));
  uint64_t fileSize = uint64_t(st.st_size);
  uint64_t tailStart = fileSize > 22 + 65535 ? fileSize - 22 - 65535 : 0;
  std::string tail = ReadAt(file.fd, path, tailStart, size_t(fileSize - tailStart));
  // The end record nearest the end whose comment reaches exactly to the end of the file.
  size_t end = std::string::npos;
  for (size_t i = tail.size() >= 22 ? tail.size() - 22 : std::string::npos; i != std::string::npos; i--) {
    if (std::memcmp(tail.data() + i, "PK\x05\x06", 4) == 0 && i + 22 + U16(tail, i + 20) == tail.size()) {
      end = i;
      break;
    }
    if (i == 0) break;
  }
  if (end == std::string::npos) throw MakerError(path + " is not a ZIP archive (no end record)");
  uint32_t count = U16(tail, end + 10), size = U32(tail, end + 12), offset = U32(tail, end + 16);
  if (count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF)
    throw MakerError(path + " is a ZIP64 archive, which the stub does not read");
  uint64_t endAt = tailStart + end;
  if (uint64_t(offset) + size > endAt) throw MakerError(path + " has a damaged central directory");

  ZipInput input;
  input.path = path;
  input.start = endAt - (uint64_t(offset) + size);
  input.centralOffset = offset;
  input.centralSize = size;
  input.central = ReadAt(file.fd, path, input.start + offset, size);
  input.archive.comment = tail.substr(end + 22);

  const std::string &central = input.central;
  size_t at = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (at + 46 > central.size() || std::memcmp(central.data() + at, "PK\x01\x02", 4) != 0)
      throw MakerError(path + " has a damaged central directory");
    uint32_t nameLength = U16(central, at + 28);
    size_t next = at + 46 + nameLength + U16(central, at + 30) + U16(central, at + 32);
    if (next > central.size()) throw MakerError(path + " has a damaged central directory");
    ExpectedEntry entry;
    entry.name = central.substr(at + 46, nameLength);
    entry.isFolder = !entry.name.empty() && entry.name.back() == '/';
    CheckEntry(path, entry.name, U16(central, at + 8), U16(central, at + 10), options);
    input.archive.entries.push_back(entry);
    at = next;
  }
  return input;
}

CentralDirectory CopyZipInput(const ZipInput &input, OutputFile &out) {
  InputFile file(input.path);
  if (file.fd < 0) throw MakerError("cannot read " + input.path + ": " + std::strerror(errno));
  uint64_t prefix = OutputPosition(out);
  const size_t kPiece = 1 << 20;
  for (uint64_t done = 0; done < input.centralOffset;) {
    size_t size = size_t(std::min<uint64_t>(kPiece, input.centralOffset - done));
    OutputWrite(out, ReadAt(file.fd, input.path, input.start + done, size));
    done += size;
    ProgressAdvance(0, size);
  }
  std::string central = input.central;
  size_t at = 0;
  for (size_t i = 0; i < input.archive.entries.size(); i++) {
    Set32(central, at + 42, uint32_t(U32(central, at + 42) + prefix));
    at += 46 + U16(central, at + 28) + U16(central, at + 30) + U16(central, at + 32);
  }
  CentralDirectory directory;
  directory.offset = OutputPosition(out);
  directory.size = central.size();
  directory.count = uint32_t(input.archive.entries.size());
  OutputWrite(out, central);
  ProgressAdvance(input.archive.entries.size(), 0);
  return directory;
}
