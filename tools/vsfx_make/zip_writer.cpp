// Zips a folder the way the stub reads it best: ASCII names as they are, other names in UTF-8
// with general-purpose bit 11, deflated (stored where that is smaller), DOS times in local
// time, folders, made on Unix (host system 3) with each entry's type and permission bits and
// the read-only attribute, symbolic links as link entries (their target as data, never
// followed unless asked), and traditional encryption with the project's own cipher. The files
// are compressed by all cores (compress_pipeline.cpp) and written here in order.
#include <algorithm>
#include <thread>

#include "compress_pipeline.h"
#include "core/crc32.h"
#include "core/zip_records.h"
#include "encryption.h"
#include "maker.h"
#include "maker_platform.h"

namespace {

struct DosTime {
  uint16_t date, time;
};

DosTime ToDosTime(int64_t when) {
  LocalTime t = LocalTimeOf(when);
  if (t.year < 1980) return {uint16_t((0 << 9) | (1 << 5) | 1), 0};  // before 1980: 1980-01-01
  if (t.year > 2107) t.year = 2107;
  return {uint16_t(((t.year - 1980) << 9) | (t.month << 5) | t.day),
          uint16_t((t.hour << 11) | (t.minute << 5) | (t.second / 2))};
}

struct EntryRecord {
  uint16_t flags = 0, method = 0;
  DosTime when = {};
  uint32_t crc = 0;
  uint64_t compressed = 0, size = 0;
  // The local header carries a ZIP64 field: the entry could pass 4 GB, and its sizes are only
  // known once it is written, when the header is rewritten in the same room.
  bool zip64Local = false;
};

// Version 2.0 needed, or 4.5 for the ZIP64 fields.
const uint32_t kVersion = 20, kVersionZip64 = 45;

uint32_t Classic32(uint64_t v) { return v >= kUnset32 ? uint32_t(kUnset32) : uint32_t(v); }

std::string LocalHeaderBytes(const EntryRecord &e, const std::string &name) {
  std::string extra = e.zip64Local ? Zip64LocalField(e.size, e.compressed) : "";
  std::string b = "PK\x03\x04";
  Put16(b, e.zip64Local ? kVersionZip64 : kVersion);
  Put16(b, e.flags);
  Put16(b, e.method);
  Put16(b, e.when.time);
  Put16(b, e.when.date);
  Put32(b, e.crc);
  Put32(b, e.zip64Local ? uint32_t(kUnset32) : uint32_t(e.compressed));
  Put32(b, e.zip64Local ? uint32_t(kUnset32) : uint32_t(e.size));
  Put16(b, uint32_t(name.size()));
  Put16(b, uint32_t(extra.size()));
  return b + name + extra;
}

// Made on Unix (host system 3), so that every unzip reads the type and mode in the high 16
// bits of the external attributes; the low byte keeps the MS-DOS attributes for Windows. The
// host changes nothing for the names: a stored one is ASCII or flagged UTF-8.
const uint32_t kMadeOnUnix = 3 << 8;

void AddCentralRecord(std::string &central, const EntryRecord &e, const std::string &name,
                      uint32_t attributes, uint64_t offset) {
  std::string extra = Zip64CentralField(e.size, e.compressed, offset);
  uint32_t version = extra.empty() ? kVersion : kVersionZip64;
  central += "PK\x01\x02";
  Put16(central, kMadeOnUnix | version);
  Put16(central, version);
  Put16(central, e.flags);
  Put16(central, e.method);
  Put16(central, e.when.time);
  Put16(central, e.when.date);
  Put32(central, e.crc);
  Put32(central, Classic32(e.compressed));
  Put32(central, Classic32(e.size));
  Put16(central, uint32_t(name.size()));
  Put16(central, uint32_t(extra.size()));
  Put16(central, 0);
  Put16(central, 0);
  Put16(central, 0);
  Put32(central, attributes);
  Put32(central, Classic32(offset));
  central += name + extra;
}

// Encrypts the bytes in place where a password is given, and writes them.
void WriteData(OutputFile &out, Encryption &enc, char *bytes, size_t size) {
  if (enc.on && size > 0) EncryptInPlace(enc, bytes, size);
  OutputWrite(out, bytes, size);
}

// Hands the whole file to use a piece of at most kChunk at a time, in order, so that memory
// stays small whatever its size; returns the CRC of all of it.
template <typename Use>
uint32_t ForEachPiece(const FolderItem &item, ReusedBuffer &buffer, Use use) {
  SourceFile file(item.path);
  if (file.handle == -1) throw MakerError("cannot read " + item.path + ": " + LastErrorText());
  uint32_t crc = 0;
  char *bytes = Room(buffer, size_t(std::min<uint64_t>(kChunk, item.size)));
  for (uint64_t at = 0; at < item.size; at += kChunk) {
    size_t size = size_t(std::min<uint64_t>(kChunk, item.size - at));
    std::string error = ReadFileAt(file, item.path, at, bytes, size);
    if (!error.empty()) throw MakerError(error);
    crc = Crc(bytes, size, crc);
    use(bytes, size);
  }
  return crc;
}

// The CRC of a whole file: an encrypted entry's header needs it before the data.
uint32_t FileCrc(const FolderItem &item, ReusedBuffer &buffer) {
  return ForEachPiece(item, buffer, [](char *, size_t) {});
}

// A large file that deflate did not make smaller, written again as it is.
void WriteStored(OutputFile &out, const FolderItem &item, Encryption &enc, uint32_t crc, ReusedBuffer &buffer) {
  if (enc.on) OutputWrite(out, StartEncryption(enc, crc));
  uint32_t check =
      ForEachPiece(item, buffer, [&](char *bytes, size_t size) { WriteData(out, enc, bytes, size); });
  if (check != crc) throw MakerError("\"" + item.path + "\" changed while it was read");
}

unsigned ThreadCount(const MakerOptions &options) {
  if (options.threads > 0) return options.threads;
  unsigned cores = std::thread::hardware_concurrency();
  return cores ? cores : 1;
}

}  // namespace

CentralDirectory ZipFolder(const std::vector<FolderItem> &items, const MakerOptions &options,
                           OutputFile &out, Archive &archive) {
  Encryption enc = EncryptionOf(options);

  Pipeline pipeline(items);
  std::vector<size_t> firstPiece;
  StartPipeline(pipeline, firstPiece, ThreadCount(options));

  std::string central;
  ReusedBuffer reread;  // this thread's, for a large file read again (its CRC, or stored)
  archive.zipped = true;
  for (size_t i = 0; i < items.size(); i++) {
    const FolderItem &item = items[i];
    EntryRecord e;
    e.when = ToDosTime(item.modified);
    uint32_t attributes = item.mode << 16 | (item.isFolder ? 0x10 : 0x20);
    if (item.readOnly) attributes |= 0x01;
    if (item.utf8) e.flags |= 0x800;
    uint64_t localAt = OutputPosition(out);
    if (item.isFolder) {
      OutputWrite(out, LocalHeaderBytes(e, item.name));
    } else if (item.isLink) {
      // The target, stored: a few bytes that deflate would not make smaller.
      std::string data = item.linkTarget;
      e.crc = Crc(data.data(), data.size());
      e.size = data.size();
      std::string header = enc.on ? StartEncryption(enc, e.crc) : "";
      if (enc.on) e.flags |= 0x01;
      e.compressed = header.size() + data.size();
      OutputWrite(out, LocalHeaderBytes(e, item.name));
      OutputWrite(out, header);
      WriteData(out, enc, &data[0], data.size());
    } else if (item.size <= kWholeLimit) {
      Piece piece = Take(pipeline, firstPiece[i]);
      e.method = piece.stored ? 0 : 8;
      e.crc = piece.crc;
      e.size = item.size;
      std::string header = enc.on ? StartEncryption(enc, e.crc) : "";
      if (enc.on) e.flags |= 0x01;
      e.compressed = header.size() + piece.outSize;
      OutputWrite(out, LocalHeaderBytes(e, item.name));
      OutputWrite(out, header);
      WriteData(out, enc, piece.out.get(), piece.outSize);
    } else {
      // Sizes and CRC go into the local header once the last piece is written.
      uint32_t expected = enc.on ? FileCrc(item, reread) : 0;
      e.method = 8;
      e.size = item.size;
      if (enc.on) e.flags |= 0x01;
      // Stored again when deflate does not help, the data is at most the file and the
      // encryption header.
      e.zip64Local = item.size + (enc.on ? kEncryptionHeader : 0) >= kUnset32;
      OutputWrite(out, LocalHeaderBytes(e, item.name));
      uint64_t dataAt = OutputPosition(out);
      if (enc.on) OutputWrite(out, StartEncryption(enc, expected));
      uint32_t crc = 0;
      for (size_t index = firstPiece[i];; index++) {
        Piece piece = Take(pipeline, index);
        crc = CombineCrc(crc, piece.crc, piece.length);
        WriteData(out, enc, piece.out.get(), piece.outSize);
        ProgressAdvance(0, piece.length);
        if (piece.last) break;
      }
      if (enc.on && crc != expected) throw MakerError("\"" + item.path + "\" changed while it was read");
      e.crc = crc;
      if (OutputPosition(out) - dataAt >= item.size + (enc.on ? kEncryptionHeader : 0)) {
        OutputTruncate(out, dataAt);
        WriteStored(out, item, enc, crc, reread);
        e.method = 0;
      }
      e.compressed = OutputPosition(out) - dataAt;
      OutputPatch(out, localAt, LocalHeaderBytes(e, item.name));
      ProgressAdvance(1, 0);
    }
    if (!item.isFolder && item.size <= kWholeLimit) ProgressAdvance(1, item.size);
    AddCentralRecord(central, e, item.name, attributes, localAt);

    ExpectedEntry entry;
    entry.name = item.name;
    entry.isFolder = item.isFolder;
    entry.isLink = item.isLink;
    entry.crc = e.crc;
    entry.size = e.size;
    archive.entries.push_back(std::move(entry));
  }
  CentralDirectory directory;
  directory.offset = OutputPosition(out);
  directory.size = central.size();
  directory.count = items.size();
  OutputWrite(out, central);
  return directory;
}
