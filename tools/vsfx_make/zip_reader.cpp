// An existing ZIP archive taken as it is: its entries' bytes are copied, only the end record's
// comment is replaced by the script. Only its tail is held in memory.
#include <algorithm>
#include <cstring>

#include "core/end_record.h"
#include "core/extra_fields.h"
#include "maker.h"
#include "maker_platform.h"

namespace {
uint32_t U16(const std::string &b, size_t at) {
  return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t U32(const std::string &b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
uint64_t U64(const std::string &b, size_t at) { return U32(b, at) | uint64_t(U32(b, at + 4)) << 32; }
void Set16(std::string &b, size_t at, uint32_t v) {
  for (int i = 0; i < 2; i++) b[at + i] = char((v >> (8 * i)) & 0xFF);
}
void Set32(std::string &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = char((v >> (8 * i)) & 0xFF);
}
void Set64(std::string &b, size_t at, uint64_t v) {
  Set32(b, at, uint32_t(v & 0xFFFFFFFF));
  Set32(b, at + 4, uint32_t(v >> 32));
}

const size_t kCentralHeader = 46, kEndRecord = 22, kLocator = 20, kZip64End = 56;

// The parts of one central header, as offsets into the directory's bytes.
struct CentralSpan {
  size_t at, nameLength, extraLength, commentLength;
  size_t extra() const { return at + kCentralHeader + nameLength; }
  size_t next() const { return extra() + extraLength + commentLength; }
};

CentralSpan SpanAt(const std::string &central, size_t at) {
  return {at, U16(central, at + 28), U16(central, at + 30), U16(central, at + 32)};
}

// Where the ZIP64 field's data begins within the extra field, and its size; npos when the
// entry has none (or its extra field is damaged).
size_t FindZip64Field(const std::string &central, const CentralSpan &span, size_t &size) {
  const uint8_t *extra = reinterpret_cast<const uint8_t *>(central.data()) + span.extra();
  uint32_t walked = 0, fieldSize = 0;
  const uint8_t *field = FindExtraRecord(extra, uint32_t(span.extraLength), kZip64FieldId, &walked, &fieldSize);
  if (!field) return std::string::npos;
  size = fieldSize;
  return size_t(field - reinterpret_cast<const uint8_t *>(central.data()));
}

// The local header's offset goes in the ZIP64 field after the sizes that are there.
size_t OffsetPlaceInField(const std::string &central, const CentralSpan &span) {
  return (U32(central, span.at + 24) == kUnset32 ? 8 : 0) + (U32(central, span.at + 20) == kUnset32 ? 8 : 0);
}

// The entry's local header offset, from the ZIP64 field where the header leaves it to it.
bool LocalOffset(const std::string &central, const CentralSpan &span, uint64_t &offset) {
  offset = U32(central, span.at + 42);
  if (offset != kUnset32) return true;
  size_t size = 0, field = FindZip64Field(central, span, size);
  size_t place = OffsetPlaceInField(central, span);
  if (field == std::string::npos || size < place + 8) return false;
  offset = U64(central, field + place);
  return true;
}

// The entry with its local header offset moved by prefix: in the classic field while it fits,
// else in the ZIP64 field, which gains the value (or is added) when the entry had none there.
std::string MovedEntry(const std::string &central, const CentralSpan &span, uint64_t prefix) {
  std::string entry = central.substr(span.at, span.next() - span.at);
  CentralSpan local = {0, span.nameLength, span.extraLength, span.commentLength};
  uint64_t offset = 0;
  LocalOffset(entry, local, offset);
  uint64_t moved = offset + prefix;
  size_t size = 0, field = FindZip64Field(entry, local, size);
  size_t place = OffsetPlaceInField(entry, local);
  if (U32(entry, 42) == kUnset32) {
    Set64(entry, field + place, moved);
    return entry;
  }
  if (moved < kUnset32) {
    Set32(entry, 42, uint32_t(moved));
    return entry;
  }
  std::string value(8, '\0');
  Set64(value, 0, moved);
  if (field == std::string::npos) {
    std::string header(4, '\0');
    Set16(header, 0, kZip64FieldId);
    Set16(header, 2, 8);
    entry.insert(local.extra() + local.extraLength, header + value);
  } else {
    if (size < place) throw MakerError("an entry's ZIP64 field lacks its sizes");
    entry.insert(field + place, value);
    Set16(entry, field - 2, uint32_t(size + 8));
  }
  size_t extraLength = local.extraLength + (field == std::string::npos ? 12 : 8);
  if (extraLength > 0xFFFF) throw MakerError("an entry's extra field has no room for its ZIP64 offset");
  Set16(entry, 30, uint32_t(extraLength));
  Set32(entry, 42, uint32_t(kUnset32));
  // Version needed to extract: 4.5 for ZIP64, in its low byte; the high one is kept.
  if ((U16(entry, 6) & 0xFF) < 45) Set16(entry, 6, (U16(entry, 6) & 0xFF00) | 45);
  return entry;
}

std::string ReadAt(const SourceFile &file, const std::string &path, uint64_t at, size_t size) {
  std::string bytes(size, '\0');
  std::string error = ReadFileAt(file, path, at, &bytes[0], size);
  if (!error.empty()) throw MakerError(error);
  return bytes;
}

// The methods the stub extracts: stored, deflated, LZMA.
bool MethodExtracted(uint32_t method) { return method == 0 || method == 8 || method == 14; }

// What the stub cannot extract, said before anything is written: the engine would only
// report it entry by entry, and an encrypted entry without a password looks like a failure.
// An AES entry's method is in its AE-x extra field (0x9901: vendor version, "AE", strength,
// method).
void CheckEntry(const std::string &path, const std::string &name, uint32_t flags, uint32_t method,
                const std::string &central, const CentralSpan &span, const MakerOptions &options) {
  if (method == 99) {
    const uint8_t *extra = reinterpret_cast<const uint8_t *>(central.data()) + span.extra();
    uint32_t walked = 0, size = 0;
    const uint8_t *field = FindExtraRecord(extra, uint32_t(span.extraLength), 0x9901, &walked, &size);
    if (!field || size < 7 || field[2] != 'A' || field[3] != 'E' || field[4] < 1 || field[4] > 3)
      throw MakerError(path + ": the AES-encrypted entry \"" + name + "\" lacks a sound AE-x extra field");
    method = field[5] | uint32_t(field[6]) << 8;
  }
  if (!MethodExtracted(method))
    throw MakerError(path + ": the entry \"" + name + "\" uses compression method " +
                     std::to_string(method) + "; the stub extracts only stored, deflated and LZMA entries");
  if ((flags & 1) && !options.hasPassword)
    throw MakerError(path + " is encrypted (\"" + name + "\" among others): give its password with "
                     "--password, so that the result can be checked");
}

// The ZIP64 end record, found by its locator just before the end record: false when there is
// none. Its values replace those the end record leaves to it, and must agree with the others.
bool ReadZip64End(const SourceFile &file, const std::string &path, uint64_t endAt, uint64_t &count, uint64_t &size,
                  uint64_t &offset, uint64_t &directoryEnd) {
  if (endAt < kLocator + kZip64End) return false;
  std::string locator = ReadAt(file, path, endAt - kLocator, kLocator);
  if (locator.compare(0, 4, "PK\x06\x07") != 0) return false;
  // Just before the locator, unless the record carries data of its own: then only its recorded
  // offset finds it, which holds when nothing precedes the archive.
  uint64_t recordAt = endAt - kLocator - kZip64End;
  std::string record = ReadAt(file, path, recordAt, kZip64End);
  // A locator without its record may be the last bytes of an entry's comment: the stub then
  // reads the end record as it stands, and so does the maker.
  if (record.compare(0, 4, "PK\x06\x06") != 0) {
    recordAt = U64(locator, 8);
    if (recordAt > endAt - kLocator - kZip64End) return false;
    record = ReadAt(file, path, recordAt, kZip64End);
    if (record.compare(0, 4, "PK\x06\x06") != 0) return false;
  }
  uint64_t count64 = U64(record, 32), size64 = U64(record, 40), offset64 = U64(record, 48);
  if ((count != kUnset16 && count != count64) || (size != kUnset32 && size != size64) ||
      (offset != kUnset32 && offset != offset64))
    throw MakerError(path + " has a ZIP64 end record that disagrees with its end record");
  count = count64;
  size = size64;
  offset = offset64;
  directoryEnd = recordAt;
  return true;
}
}  // namespace

ZipInput ReadZipInput(const std::string &path, const MakerOptions &options) {
  SourceFile file(path);
  uint64_t fileSize = 0;
  if (file.handle == -1 || !SourceFileSize(file, fileSize)) throw MakerError("cannot read " + path + ": " + LastErrorText());
  uint64_t tailStart = fileSize > kEndRecord + 65535 ? fileSize - kEndRecord - 65535 : 0;
  std::string tail = ReadAt(file, path, tailStart, size_t(fileSize - tailStart));
  // The end record nearest the end whose comment reaches exactly to the end of the file. The
  // stub takes the nearest record whatever its comment length; the input's comment is replaced
  // by the script, so a record hidden in that comment must not be taken for the archive's own.
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(tail.data());
  int32_t found = FindEndRecordInTail(bytes, uint32_t(tail.size()), "PK\x05\x06");
  while (found >= 0 && size_t(found) + kEndRecord + U16(tail, size_t(found) + 20) != tail.size())
    found = FindSignatureBackwards(bytes, found - 1, "PK\x05\x06");
  if (found < 0) throw MakerError(path + " is not a ZIP archive (no end record)");
  size_t end = size_t(found);
  uint64_t count = U16(tail, end + 10), size = U32(tail, end + 12), offset = U32(tail, end + 16);
  uint64_t endAt = tailStart + end;
  // The central directory ends where the ZIP64 end record begins, if there is one.
  uint64_t directoryEnd = endAt;
  if (ReadZip64End(file, path, endAt, count, size, offset, directoryEnd) == false &&
      (count == kUnset16 || size == kUnset32 || offset == kUnset32))
    throw MakerError(path + " leaves values to a ZIP64 end record that it lacks");
  if (size > directoryEnd || offset > directoryEnd - size)
    throw MakerError(path + " has a damaged central directory");
  // Every header takes 46 bytes at least: a count beyond that is damage, not a loop to run.
  if (count > size / kCentralHeader) throw MakerError(path + " has a damaged central directory");

  ZipInput input;
  input.path = path;
  input.start = directoryEnd - (offset + size);
  input.centralOffset = offset;
  input.centralSize = size;
  input.central = ReadAt(file, path, input.start + offset, size_t(size));
  input.archive.comment = tail.substr(end + 22);

  const std::string &central = input.central;
  size_t at = 0;
  for (uint64_t i = 0; i < count; i++) {
    if (at + kCentralHeader > central.size() || std::memcmp(central.data() + at, "PK\x01\x02", 4) != 0)
      throw MakerError(path + " has a damaged central directory");
    CentralSpan span = SpanAt(central, at);
    size_t next = span.next();
    uint64_t localOffset = 0;
    if (next > central.size() || !LocalOffset(central, span, localOffset) || localOffset >= offset)
      throw MakerError(path + " has a damaged central directory");
    ExpectedEntry entry;
    entry.name = central.substr(at + kCentralHeader, span.nameLength);
    entry.isFolder = !entry.name.empty() && entry.name.back() == '/';
    CheckEntry(path, entry.name, U16(central, at + 8), U16(central, at + 10), central, span, options);
    input.archive.entries.push_back(entry);
    at = next;
  }
  // The count and size must be the directory's own, as the stub requires: a count short of
  // the headers there would hide entries that other tools list.
  if (at != central.size())
    throw MakerError(path + " has a damaged central directory (its end record counts " +
                     std::to_string(count) + " entries in " + std::to_string(size) + " bytes)");
  return input;
}

CentralDirectory CopyZipInput(const ZipInput &input, OutputFile &out) {
  SourceFile file(input.path);
  if (file.handle == -1) throw MakerError("cannot read " + input.path + ": " + LastErrorText());
  uint64_t prefix = OutputPosition(out);
  const size_t kPiece = 1 << 20;
  for (uint64_t done = 0; done < input.centralOffset;) {
    size_t size = size_t(std::min<uint64_t>(kPiece, input.centralOffset - done));
    OutputWrite(out, ReadAt(file, input.path, input.start + done, size));
    done += size;
    ProgressAdvance(0, size);
  }
  CentralDirectory directory;
  directory.offset = OutputPosition(out);
  directory.count = input.archive.entries.size();
  size_t at = 0;
  for (size_t i = 0; i < input.archive.entries.size(); i++) {
    CentralSpan span = SpanAt(input.central, at);
    std::string entry = MovedEntry(input.central, span, prefix);
    directory.size += entry.size();
    OutputWrite(out, entry);
    at = span.next();
  }
  ProgressAdvance(input.archive.entries.size(), 0);
  return directory;
}
